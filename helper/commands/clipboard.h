// Borrowing the general pasteboard for our own short uses (a temporary text to paste, a copy we
// ask an application for) without losing what the user keeps there.
//
// The rule: borrowings hold the clipboard one at a time, in arrival order. When its turn comes,
// each one first keeps what the clipboard holds (every item and flavour); the borrowing goes on
// only once that copy is complete. Content that changed while it was read is read again (twice at
// most); when the copy is still incomplete (the owner did not answer in time, a flavour too large
// to keep, changes while it was read) the borrowing is refused before it touches anything. When a
// borrowing ends it puts the kept content back if it changed the clipboard and the change count is
// still the one read right after its own last change; otherwise someone else has written since, and
// their content stays.
//
// So a paste finds no other borrowing's text, a copy we asked for is never one of our texts, and
// once every borrowing has ended the clipboard holds the newest content someone else wrote, or
// what it held before, whole. Only change counts read right after our own writes are compared,
// never content. A borrowing that arrives while another holds the clipboard waits; its turn
// starts in the task that ends the one before it. At most kMaxWaitingBorrowings wait: a host that
// asks faster than borrowings end is refused the excess, so waits and memory stay bounded.
//
// Ending: once the helper is asked to end (end of input, a signal), turns still waiting never
// start, and a turn still copying the clipboard is dropped (it has touched nothing). The one that
// holds the clipboard runs to its end, at most kMaxEndingWait; whatever is still held after that
// is given back by giveBackClipboard, which the executable calls once its loop has ended.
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
// Seconds the helper, asked to end, waits for the borrowing in flight to end by itself.
inline constexpr double kMaxEndingWait = 1.0;

// One borrowing, from its turn to its return.
struct ClipboardLoan {
  uint64_t id = 0;
};

// A turn: runs with its loan, or with none when the clipboard's content could not be kept whole
// (the borrowing is refused and has ended).
using ClipboardTurn = std::function<void(std::optional<ClipboardLoan>)>;

// The queue of borrowings, owned by State and touched only by the functions below.
struct ClipboardQueue {
 private:
  friend bool borrowClipboard(State& state, ClipboardTurn turn);
  friend bool writeTemporaryText(State& state, ClipboardLoan loan, const std::string& text);
  friend void claimClipboardChange(State& state, ClipboardLoan loan);
  friend void returnClipboard(State& state, ClipboardLoan loan);
  friend void startNextTurn(State& state);
  friend bool clipboardBorrowed(const State& state);
  friend void whenClipboardFree(State& state, std::function<void()> then);
  friend void giveBackClipboard(State& state);
  friend void endHolder(State& state);
  friend void keepClipboard(State& state, ClipboardLoan loan, ClipboardTurn turn, int rereads);

  std::deque<ClipboardTurn> waiting;  // oldest first
  std::optional<uint64_t> holder;     // the loan whose turn it is
  bool keeping = false;               // the holder's copy of the clipboard is being read
  uint64_t lastId = 0;
  platform::PasteboardSnapshot saved;     // the clipboard when the holder's turn came
  std::optional<int64_t> ourChangeCount;  // right after the holder's last change
  bool ending = false;                    // no further turn starts
  std::function<void()> onFree;           // runs once nothing holds the clipboard
};

// Queues a borrowing. `turn` runs once the clipboard is free and its content kept. The borrowing
// lasts until returnClipboard with that loan. False, and `turn` never runs, when
// kMaxWaitingBorrowings already wait or the helper is ending.
bool borrowClipboard(State& state, ClipboardTurn turn);

// Puts `text` on the clipboard as plain text with the transient mark, which tells clipboard
// managers to skip it. False when the desktop refused the write: the clipboard may have been
// emptied on the way, so the borrowing is to be returned (which puts the user's content back).
bool writeTemporaryText(State& state, ClipboardLoan loan, const std::string& text);

// Takes the clipboard's current content as changed for this borrowing (an application's copy
// that we asked for), so that the return may replace it.
void claimClipboardChange(State& state, ClipboardLoan loan);

// Ends the borrowing by the rule above and starts the next waiting turn, if any. Calls with a
// loan whose turn it is not do nothing.
void returnClipboard(State& state, ClipboardLoan loan);

// True while any borrowing holds the clipboard or waits for it.
bool clipboardBorrowed(const State& state);

// The helper is ending: drops the waiting turns and a turn still copying the clipboard, and runs
// `then` once the borrowing that holds the clipboard has returned it (at once when none does).
void whenClipboardFree(State& state, std::function<void()> then);

// Gives back what the borrowing in flight holds, by the rule above, and ends it: for the end of
// the process, after the loop.
void giveBackClipboard(State& state);

}  // namespace wistrel
