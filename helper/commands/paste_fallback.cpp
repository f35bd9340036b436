#include "commands/paste_fallback.h"

#include <functional>
#include <variant>

#include "commands/clipboard.h"
#include "commands/keystrokes.h"
#include "core/output.h"

namespace wistrel {

namespace {
constexpr double kPasteDelay = 0.04;    // seconds from the text on the clipboard to Command+V
constexpr double kRestoreDelay = 0.25;  // seconds from Command+V to the restore

// Written: the text is on the clipboard (then Pasted or Dropped follows). Unavailable: the user's
// clipboard could not be kept whole, or our text could not be written; the user's content stays.
// Refused: too many borrowings wait.
enum class PasteOutcome { Written, Pasted, Dropped, Unavailable, Refused };

// Pastes `text` into `target` with `stroke` when the turn comes; `done` runs when the text is on
// the clipboard and after the paste step, or once when the borrowing is refused.
void pasteInto(State& state, const std::string& text, const KeyTarget& target,
               const KeyStroke& stroke, std::function<void(PasteOutcome)> done) {
  bool queued = borrowClipboard(
      state, [&state, text, target, stroke, done](std::optional<ClipboardLoan> maybeLoan) {
        if (!maybeLoan) {
          done(PasteOutcome::Unavailable);
          return;
        }
        ClipboardLoan loan = *maybeLoan;
        // A write the desktop refused pastes nothing: no keys, the user's content back.
        if (!writeTemporaryText(state, loan, text)) {
          returnClipboard(state, loan);
          done(PasteOutcome::Unavailable);
          return;
        }
        done(PasteOutcome::Written);
        state.platform.loop.postAfter(kPasteDelay, [&state, loan, target, stroke, done] {
          // The last look before the keys: a paste that would land elsewhere is dropped, and the
          // clipboard goes back at once.
          if (!keyTargetHolds(state.platform, target)) {
            returnClipboard(state, loan);
            done(PasteOutcome::Dropped);
            return;
          }
          postStroke(state.platform.keys, stroke);
          state.platform.loop.postAfter(kRestoreDelay,
                                        [&state, loan] { returnClipboard(state, loan); });
          done(PasteOutcome::Pasted);
        });
      });
  if (!queued) done(PasteOutcome::Refused);
}

// Pastes `text` at `target` and answers `id` exactly once: {"method":"paste"} at `answerAt` (the
// text on the clipboard, or Command+V sent), otherwise the error that stopped the paste.
void pasteAndAnswer(State& state, const std::string& id, const std::string& text,
                    const std::variant<KeyTarget, std::string>& target, PasteOutcome answerAt) {
  if (const auto* error = std::get_if<std::string>(&target)) {
    respond(state, id, false, std::nullopt, *error);
    return;
  }
  const KeyTarget& keyTarget = std::get<KeyTarget>(target);
  // The paste's keys are made before the clipboard is borrowed: a desktop that makes no keys gets
  // neither our text on its clipboard nor a half stroke, and the answer says so.
  std::optional<KeyStroke> stroke = makePasteStroke(state.platform.keys, keyTarget);
  if (!stroke) {
    respond(state, id, false, std::nullopt, std::string(kErrorKeysUnavailable));
    return;
  }
  pasteInto(state, text, keyTarget, *stroke, [&state, id, answerAt](PasteOutcome outcome) {
    switch (outcome) {
      case PasteOutcome::Written:
      case PasteOutcome::Pasted:
        if (outcome == answerAt) respond(state, id, true, Json{{"method", "paste"}});
        return;
      case PasteOutcome::Dropped:
        // Answered ok already when the answer came with the text on the clipboard.
        if (answerAt == PasteOutcome::Pasted) {
          respond(state, id, false, std::nullopt, std::string(kErrorFocusChanged));
        }
        return;
      case PasteOutcome::Refused:
        respond(state, id, false, std::nullopt, "clipboard-busy");
        return;
      case PasteOutcome::Unavailable:
        respond(state, id, false, std::nullopt, "clipboard-unavailable");
        return;
    }
  });
}

}  // namespace

void cmdPasteFallback(State& state, const std::string& id, const std::string& text) {
  // Answered once the text is on the clipboard. When too many borrowings wait, this one is
  // refused at once: nothing is pasted, so the answer does not say ok.
  pasteAndAnswer(state, id, text, readKeyTarget(state.platform), PasteOutcome::Written);
}

void pasteAnsweringAfter(State& state, const std::string& id, const std::string& text,
                         int32_t pid) {
  pasteAndAnswer(state, id, text, readKeyTarget(state.platform, pid), PasteOutcome::Pasted);
}

}  // namespace wistrel
