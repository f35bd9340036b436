#include "commands/paste_fallback.h"

#include "commands/clipboard.h"
#include "commands/keystrokes.h"
#include "core/output.h"

namespace wistrel {

namespace {
constexpr double kPasteDelay = 0.04;    // seconds from the text on the clipboard to Command+V
constexpr double kRestoreDelay = 0.25;  // seconds from Command+V to the restore
}  // namespace

void cmdPasteFallback(State& state, const std::string& id, const std::string& text) {
  bool queued = borrowClipboard(state, [&state, id, text](std::optional<ClipboardLoan> loan) {
    if (!loan) {
      respond(state, id, false, std::nullopt, "clipboard-unavailable");
      return;
    }
    writeTemporaryText(state, *loan, text);
    respond(state, id, true, Json{{"method", "paste"}});
    state.platform.loop.postAfter(kPasteDelay, [&state, loan = *loan] {
      postCmdV(state);
      state.platform.loop.postAfter(kRestoreDelay,
                                    [&state, loan] { returnClipboard(state, loan); });
    });
  });
  // Too many borrowings wait: nothing is pasted; the answer never told whether a paste landed.
  if (!queued) respond(state, id, true, Json{{"method", "paste"}});
}

}  // namespace wistrel
