#include "commands/clipboard.h"

#include <utility>

#include "core/state.h"

namespace wistrel {

// Gives the clipboard to the oldest waiting borrowing while nobody holds it. A turn that ends
// its borrowing at once starts the next one from its own return.
void startNextTurn(State& state) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder || q.waiting.empty()) return;
  auto turn = std::move(q.waiting.front());
  q.waiting.pop_front();
  ClipboardLoan loan{++q.lastId};
  q.holder = loan.id;
  q.saved = state.platform.pasteboards.snapshot();
  q.ourChangeCount.reset();
  turn(loan);
}

bool borrowClipboard(State& state, std::function<void(ClipboardLoan)> turn) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder && q.waiting.size() >= kMaxWaitingBorrowings) return false;
  q.waiting.push_back(std::move(turn));
  startNextTurn(state);
  return true;
}

void writeTemporaryText(State& state, ClipboardLoan loan, const std::string& text) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder != loan.id) return;
  auto& pasteboards = state.platform.pasteboards;
  pasteboards.clearContents();
  pasteboards.setString(text, /*transient=*/true);
  q.ourChangeCount = pasteboards.changeCount();
}

void claimClipboardChange(State& state, ClipboardLoan loan) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder != loan.id) return;
  q.ourChangeCount = state.platform.pasteboards.changeCount();
}

void returnClipboard(State& state, ClipboardLoan loan) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder != loan.id) return;
  auto& pasteboards = state.platform.pasteboards;
  if (q.ourChangeCount && pasteboards.changeCount() == *q.ourChangeCount) {
    pasteboards.restore(q.saved);
  }
  q.holder.reset();
  q.saved = {};
  q.ourChangeCount.reset();
  startNextTurn(state);
}

bool clipboardBorrowed(const State& state) {
  return state.clipboard.holder || !state.clipboard.waiting.empty();
}

}  // namespace wistrel
