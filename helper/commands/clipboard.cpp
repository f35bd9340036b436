#include "commands/clipboard.h"

#include <algorithm>

namespace wistrel {

namespace {

using Loan = ClipboardBorrowing::Loan;

// Records the clipboard's current change as made for `loan`. The newest borrowing holds the
// clipboard, so it is the one that gives this change back: a copy claimed by an older borrowing
// after a newer one began (and changed nothing itself) must still be replaced in the end.
void noteOurChange(State& state, const ClipboardLoan& loan) {
  ClipboardBorrowing& b = state.clipboard;
  bool pending = std::any_of(b.pending.begin(), b.pending.end(),
                             [&](const Loan& l) { return l.id == loan.id; });
  if (!pending) return;
  b.pending.back().changed = true;
  b.ourChangeCount = state.platform.pasteboards.changeCount();
}

}  // namespace

ClipboardLoan borrowClipboard(State& state) {
  ClipboardBorrowing& b = state.clipboard;
  Loan loan{++b.lastId, std::nullopt, false};
  if (b.pending.empty()) {
    b.saved = state.platform.pasteboards.snapshot();
    b.ourChangeCount.reset();
  } else {
    loan.previous = state.platform.pasteboards.snapshot();
  }
  b.pending.push_back(std::move(loan));
  return ClipboardLoan{b.lastId};
}

void writeTemporaryText(State& state, const ClipboardLoan& loan, const std::string& text) {
  auto& pasteboards = state.platform.pasteboards;
  pasteboards.clearContents();
  pasteboards.setString(text, /*transient=*/true);
  noteOurChange(state, loan);
}

void claimClipboardChange(State& state, const ClipboardLoan& loan) { noteOurChange(state, loan); }

void returnClipboard(State& state, const ClipboardLoan& loan) {
  ClipboardBorrowing& b = state.clipboard;
  auto it = std::find_if(b.pending.begin(), b.pending.end(),
                         [&](const Loan& l) { return l.id == loan.id; });
  if (it == b.pending.end()) return;
  if (auto newer = std::next(it); newer != b.pending.end()) {
    // A newer borrowing still holds the clipboard: it takes over what this one would give back.
    newer->previous = std::move(it->previous);
    newer->changed = newer->changed || it->changed;
    b.pending.erase(it);
    return;
  }
  Loan returned = std::move(*it);
  b.pending.pop_back();
  auto& pasteboards = state.platform.pasteboards;
  if (returned.changed && b.ourChangeCount && pasteboards.changeCount() == *b.ourChangeCount) {
    const auto& content = b.pending.empty() ? *b.saved : *returned.previous;
    b.ourChangeCount = pasteboards.restore(content);
    if (!b.pending.empty()) b.pending.back().changed = true;  // its text is back: ours again
  }
  if (b.pending.empty()) {
    b.saved.reset();
    b.ourChangeCount.reset();
  }
}

bool clipboardBorrowed(const State& state) { return !state.clipboard.pending.empty(); }

}  // namespace wistrel
