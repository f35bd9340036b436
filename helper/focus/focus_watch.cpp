#include "focus/focus_watch.h"

#include "core/output.h"

namespace wistrel {

void cmdWatchFocused(State& state, const std::string& id, int64_t intervalMs) {
  if (state.focus.timer) {
    respond(state, id, false, std::nullopt, "already-watching");
    return;
  }
  if (!state.platform.ax.isProcessTrusted()) {
    respond(state, id, false, std::nullopt, "no-permission");
    return;
  }
  // The first tick is posted behind this task, so the answer always precedes any event.
  state.focus.timer = state.platform.loop.startTimer(intervalMs, [&state] { watchTick(state); });
  respond(state, id, true, Json{{"intervalMs", intervalMs}});
}

void cmdStopWatch(State& state, const std::string& id) {
  if (state.focus.timer) state.focus.timer->cancel();
  state.focus.timer.reset();
  state.focus.lastSnapshot.reset();
  state.focus.counted = {};
  writeLine(state, Json{{"id", id}, {"ok", true}});
}

void watchTick(State& state) {
  FocusRead read = readFocusSnapshot(
      state.platform, state.platform.loop.now() + kFocusTickBudgetSeconds, &state.focus.counted);
  if (!read.complete) return;  // over its budget: the next tick reads afresh
  std::optional<FocusSnapshot>& current = read.snapshot;
  if (current == state.focus.lastSnapshot) return;
  state.focus.lastSnapshot = current;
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
