#include "commands/clipboard.h"

namespace wistrel {

ClipboardLoan borrowClipboard(State& state) {
  ClipboardBorrowing& b = state.clipboard;
  if (!b.saved) {
    b.saved = state.platform.pasteboards.snapshot();
    b.ourChangeCount.reset();
  }
  return ClipboardLoan{++b.latest};
}

void writeTemporaryText(State& state, const ClipboardLoan& loan, const std::string& text) {
  auto& pasteboards = state.platform.pasteboards;
  pasteboards.clearContents();
  pasteboards.setString(text, /*transient=*/true);
  if (loan.id == state.clipboard.latest) state.clipboard.ourChangeCount = pasteboards.changeCount();
}

void claimClipboardChange(State& state, const ClipboardLoan& loan) {
  if (loan.id == state.clipboard.latest) {
    state.clipboard.ourChangeCount = state.platform.pasteboards.changeCount();
  }
}

void returnClipboard(State& state, const ClipboardLoan& loan) {
  ClipboardBorrowing& b = state.clipboard;
  if (loan.id != b.latest || !b.saved) return;  // a newer borrowing gives it back
  auto& pasteboards = state.platform.pasteboards;
  if (b.ourChangeCount && pasteboards.changeCount() == *b.ourChangeCount) {
    pasteboards.restore(*b.saved);
  }
  b.saved.reset();
  b.ourChangeCount.reset();
}

}  // namespace wistrel
