#include "commands/clipboard.h"

#include <utility>

#include "core/state.h"

namespace wistrel {

void startNextTurn(State& state);

namespace {
constexpr int kMaxRereads = 2;
}  // namespace

// The holder's borrowing is over: nothing holds the clipboard. Then the next turn, or, when the
// helper is ending, whatever waits for a free clipboard.
void endHolder(State& state) {
  ClipboardQueue& q = state.clipboard;
  q.holder.reset();
  q.keeping = false;
  q.saved = {};
  q.ourChangeCount.reset();
  if (q.ending) {
    q.waiting.clear();
    if (auto then = std::exchange(q.onFree, nullptr)) then();
    return;
  }
  startNextTurn(state);
}

// Keeps the clipboard's content for the holder, then runs its turn. Content that changed while it
// was read is read again (someone copied just then: the newer content is the one to keep), a few
// times at most; content that could not be read whole refuses the borrowing.
void keepClipboard(State& state, ClipboardLoan loan, ClipboardTurn turn, int rereads) {
  auto& pasteboards = state.platform.pasteboards;
  int64_t countBefore = pasteboards.changeCount();
  pasteboards.takeSnapshot([&state, loan, turn = std::move(turn), rereads,
                            countBefore](platform::PasteboardSnapshot snapshot) mutable {
    ClipboardQueue& q = state.clipboard;
    if (q.holder != loan.id || !q.keeping) return;  // dropped: the helper is ending
    if (!snapshot.complete && rereads > 0 &&
        state.platform.pasteboards.changeCount() != countBefore) {
      keepClipboard(state, loan, std::move(turn), rereads - 1);
      return;
    }
    q.keeping = false;
    if (!snapshot.complete) {
      endHolder(state);
      turn(std::nullopt);
      return;
    }
    q.saved = std::move(snapshot);
    turn(loan);
  });
}

// Gives the clipboard to the oldest waiting borrowing while nobody holds it, and keeps the
// clipboard's content for it. A turn that ends its borrowing at once starts the next one from
// its own return.
void startNextTurn(State& state) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder || q.waiting.empty() || q.ending) return;
  auto turn = std::move(q.waiting.front());
  q.waiting.pop_front();
  ClipboardLoan loan{++q.lastId};
  q.holder = loan.id;
  q.keeping = true;
  q.saved = {};
  q.ourChangeCount.reset();
  keepClipboard(state, loan, std::move(turn), kMaxRereads);
}

bool borrowClipboard(State& state, ClipboardTurn turn) {
  ClipboardQueue& q = state.clipboard;
  if (q.ending || (q.holder && q.waiting.size() >= kMaxWaitingBorrowings)) return false;
  q.waiting.push_back(std::move(turn));
  startNextTurn(state);
  return true;
}

bool writeTemporaryText(State& state, ClipboardLoan loan, const std::string& text) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder != loan.id || q.keeping) return false;
  auto& pasteboards = state.platform.pasteboards;
  pasteboards.clearContents();
  const bool written = pasteboards.setString(text, /*transient=*/true);
  q.ourChangeCount = pasteboards.changeCount();
  return written;
}

void claimClipboardChange(State& state, ClipboardLoan loan) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder != loan.id || q.keeping) return;
  q.ourChangeCount = state.platform.pasteboards.changeCount();
}

void giveBackClipboard(State& state) {
  ClipboardQueue& q = state.clipboard;
  if (!q.holder) return;
  auto& pasteboards = state.platform.pasteboards;
  if (!q.keeping && q.ourChangeCount && pasteboards.changeCount() == *q.ourChangeCount) {
    pasteboards.restore(q.saved);
  }
  endHolder(state);
}

void returnClipboard(State& state, ClipboardLoan loan) {
  ClipboardQueue& q = state.clipboard;
  if (q.holder != loan.id || q.keeping) return;
  giveBackClipboard(state);
}

bool clipboardBorrowed(const State& state) {
  return state.clipboard.holder || !state.clipboard.waiting.empty();
}

void whenClipboardFree(State& state, std::function<void()> then) {
  ClipboardQueue& q = state.clipboard;
  q.ending = true;
  q.waiting.clear();
  if (q.holder && q.keeping) endHolder(state);  // it has touched nothing yet
  if (!q.holder) {
    q.onFree = nullptr;
    if (then) then();
    return;
  }
  q.onFree = std::move(then);
}

}  // namespace wistrel
