#include "core/lifecycle.h"

#include "commands/clipboard.h"
#include "core/dispatch.h"
#include "core/output.h"

namespace wistrel {

std::string readyLine() { return R"({"event":"ready","version":")" WISTREL_VERSION R"("})"; }

void startHelper(State& state) {
  stderrLine(state.platform.streams, readyLine());
  state.platform.workspace.setAccessoryActivationPolicy();
}

void onInputBytes(State& state, LineReader& reader, std::string_view bytes) {
  readInput(reader, bytes, [&state](std::string&& line) {
    state.platform.loop.post(
        [&state, line = std::move(line)]() mutable { handleLine(state, std::move(line)); });
  });
}

void onInputEnd(State& state) {
  state.platform.loop.post([&state] { endHelper(state); });
}

void endHelper(State& state) {
  auto& loop = state.platform.loop;
  whenClipboardFree(state, [&loop] { loop.terminate(); });
  loop.postAfter(kMaxEndingWait, [&loop] { loop.terminate(); });
}

void finishHelper(State& state) { giveBackClipboard(state); }

}  // namespace wistrel
