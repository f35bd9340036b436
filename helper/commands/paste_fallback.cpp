#include "commands/paste_fallback.h"

#include "commands/clipboard.h"
#include "commands/keystrokes.h"
#include "core/output.h"

namespace wistrel {

namespace {
constexpr double kPasteDelay = 0.04;    // seconds from the command to Command+V
constexpr double kRestoreDelay = 0.25;  // seconds from Command+V to the restore
}  // namespace

void cmdPasteFallback(State& state, const std::string& id, const std::string& text) {
  // When too many borrowings wait, this one is refused and nothing is pasted; the answer is the
  // same, since it never tells whether the paste landed.
  borrowClipboard(state, [&state, text](ClipboardLoan loan) {
    writeTemporaryText(state, loan, text);
    state.platform.loop.postAfter(kPasteDelay, [&state, loan] {
      postCmdV(state);
      state.platform.loop.postAfter(kRestoreDelay,
                                    [&state, loan] { returnClipboard(state, loan); });
    });
  });
  respond(state, id, true, Json{{"method", "paste"}});
}

}  // namespace wistrel
