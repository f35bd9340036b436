#include "actions/copy_selection.h"

#include <memory>
#include <variant>

#include "commands/clipboard.h"
#include "commands/keystrokes.h"
#include "core/output.h"

namespace wistrel {

namespace {

constexpr double kPollInterval = 0.02;  // seconds between two looks at the clipboard
constexpr double kDeadline = 0.5;       // seconds after the keystroke

struct CopyRequest {
  std::string id;
  ClipboardLoan loan;
  int64_t startCount = 0;
  double deadline = 0;    // on the loop's clock
  int32_t copierPid = 0;  // the application the keystroke went to
};

void finish(State& state, const CopyRequest& request, const std::string& text) {
  returnClipboard(state, request.loan);
  respond(state, request.id, true, Json{{"text", text}});
}

void poll(State& state, const CopyRequest& request) {
  auto& pasteboards = state.platform.pasteboards;
  if (pasteboards.changeCount() != request.startCount) {
    // Only the copy of the application we asked is ours to answer and to replace; a change by
    // anyone else (a password manager's copy) is theirs, and stays.
    if (pasteboards.ownerPid() != request.copierPid) return finish(state, request, "");
    claimClipboardChange(state, request.loan);
    pasteboards.readString([&state, request](std::optional<std::string> text) {
      finish(state, request, text.value_or(""));
    });
    return;
  }
  if (state.platform.loop.now() > request.deadline) return finish(state, request, "");
  state.platform.loop.postAfter(kPollInterval, [&state, request] { poll(state, request); });
}

}  // namespace

void cmdCopySelection(State& state, const std::string& id) {
  auto read = readKeyTarget(state.platform);
  if (const auto* error = std::get_if<std::string>(&read)) {
    respond(state, id, false, std::nullopt, *error);
    return;
  }
  KeyTarget target = std::get<KeyTarget>(read);
  // A desktop that makes no keys gets no half stroke, and the clipboard is not touched.
  std::optional<KeyStroke> stroke = makeCopyStroke(state.platform.keys, target);
  if (!stroke) {
    respond(state, id, false, std::nullopt, std::string(kErrorKeysUnavailable));
    return;
  }
  bool queued = borrowClipboard(
      state, [&state, id, target, stroke = *stroke](std::optional<ClipboardLoan> loan) {
        if (!loan) {
          respond(state, id, false, std::nullopt, "clipboard-unavailable");
          return;
        }
        // The last look before the keys: a copy stroke meant for another application is not sent.
        if (!keyTargetHolds(state.platform, target)) {
          returnClipboard(state, *loan);
          respond(state, id, false, std::nullopt, std::string(kErrorFocusChanged));
          return;
        }
        CopyRequest request{id, *loan, state.platform.pasteboards.changeCount(), 0, target.pid};
        postStroke(state.platform.keys, stroke);
        request.deadline = state.platform.loop.now() + kDeadline;
        state.platform.loop.postAfter(kPollInterval, [&state, request] { poll(state, request); });
      });
  // Too many borrowings wait: nothing is copied.
  if (!queued) respond(state, id, true, Json{{"text", ""}});
}

}  // namespace wistrel
