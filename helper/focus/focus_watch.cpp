#include "focus/focus_watch.h"

#include "core/output.h"

namespace wistrel {

void cmdWatchFocused(State& state, const std::string& id, int64_t intervalMs) {
  if (state.watchTimer) {
    respond(state, id, false, std::nullopt, "already-watching");
    return;
  }
  if (!state.platform.ax.isProcessTrusted()) {
    respond(state, id, false, std::nullopt, "no-permission");
    return;
  }
  // The first tick is posted behind this task, so the answer always precedes any event.
  state.watchTimer = state.platform.loop.startTimer(intervalMs, [&state] { watchTick(state); });
  respond(state, id, true, Json{{"intervalMs", intervalMs}});
}

void cmdStopWatch(State& state, const std::string& id) {
  if (state.watchTimer) state.watchTimer->cancel();
  state.watchTimer.reset();
  state.lastSnapshot.reset();
  state.countedValue.clear();
  state.countedValue.shrink_to_fit();
  state.countedGraphemes = 0;
  writeLine(state, Json{{"id", id}, {"ok", true}});
}

void watchTick(State& state) {
  FocusRead read = readFocusSnapshot(state, state.platform.loop.now() + kFocusTickBudgetSeconds);
  if (!read.complete) return;  // over its budget: the next tick reads afresh
  std::optional<FocusSnapshot>& current = read.snapshot;
  if (current == state.lastSnapshot) return;
  state.lastSnapshot = current;
  emitFocusEvent(state, current);
}

void emitFocusEvent(State& state, const std::optional<FocusSnapshot>& snapshot) {
  if (!snapshot) {
    writeLine(state, Json{{"event", "focus-lost"}});
    return;
  }
  const FocusSnapshot& s = *snapshot;
  writeLine(state, Json{{"event", "focused"},
                        {"bundleId", s.bundleId},
                        {"role", s.role},
                        {"x", s.x},
                        {"y", s.y},
                        {"w", s.w},
                        {"h", s.h},
                        {"valueLen", s.valueLen},
                        {"hasSelection", s.hasSelection},
                        {"selX", s.selX},
                        {"selY", s.selY},
                        {"selW", s.selW},
                        {"selH", s.selH}});
}

}  // namespace wistrel
