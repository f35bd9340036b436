// Borrowing the general pasteboard for our own short uses (a temporary text to paste, a copy we
// ask an application for) without losing what the user keeps there.
//
// The rule: borrowings hold the clipboard one at a time, in arrival order. Each one keeps what
// the clipboard held when its turn came (every item and flavour), and when it ends it puts that
// back if it changed the clipboard and the change count is still the one read right after its
// own last change; otherwise someone else has written since, and their content stays.
//
// So a paste finds no other borrowing's text, a copy we asked for is never one of our texts, and
// once every borrowing has ended the clipboard holds the newest content someone else wrote, or
// what it held before. Only change counts read right after our own writes are compared, never
// content. A borrowing that arrives while another holds the clipboard waits; its turn starts in
// the task that ends the one before it. Turns still waiting when the loop ends never start. At
// most kMaxWaitingBorrowings wait: a host that asks faster than borrowings end is refused the
// excess, so waits and memory stay bounded.
//
// Threads: the loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace wistrel {

struct State;

inline constexpr size_t kMaxWaitingBorrowings = 8;

// One borrowing, from its turn to its return.
struct ClipboardLoan {
  uint64_t id = 0;
};

// The queue of borrowings, owned by State and touched only by the functions below.
struct ClipboardQueue {
 private:
  friend bool borrowClipboard(State& state, std::function<void(ClipboardLoan)> turn);
  friend void writeTemporaryText(State& state, ClipboardLoan loan, const std::string& text);
  friend void claimClipboardChange(State& state, ClipboardLoan loan);
  friend void returnClipboard(State& state, ClipboardLoan loan);
  friend void startNextTurn(State& state);
  friend bool clipboardBorrowed(const State& state);

  std::deque<std::function<void(ClipboardLoan)>> waiting;  // oldest first
  std::optional<uint64_t> holder;                          // the loan whose turn it is
  uint64_t lastId = 0;
  platform::PasteboardSnapshot saved;     // the clipboard when the holder's turn came
  std::optional<int64_t> ourChangeCount;  // right after the holder's last change
};

// Queues a borrowing. `turn` runs with its loan once the clipboard is free: at once when no
// borrowing holds it. The borrowing lasts until returnClipboard with that loan. False, and
// `turn` never runs, when kMaxWaitingBorrowings already wait.
bool borrowClipboard(State& state, std::function<void(ClipboardLoan)> turn);

// Puts `text` on the clipboard as plain text with the transient mark, which tells clipboard
// managers to skip it.
void writeTemporaryText(State& state, ClipboardLoan loan, const std::string& text);

// Takes the clipboard's current content as changed for this borrowing (an application's copy
// that we asked for), so that the return may replace it.
void claimClipboardChange(State& state, ClipboardLoan loan);

// Ends the borrowing by the rule above and starts the next waiting turn, if any. Calls with a
// loan whose turn it is not do nothing.
void returnClipboard(State& state, ClipboardLoan loan);

// True while any borrowing holds the clipboard or waits for it.
bool clipboardBorrowed(const State& state);

}  // namespace wistrel
