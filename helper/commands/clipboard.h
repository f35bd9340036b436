// Borrowing the general pasteboard for a temporary text without losing the user's clipboard.
//
// The first of overlapping borrowings keeps the user's whole clipboard (every item and flavour);
// each later one keeps what it found, which is an earlier borrowing's text. Borrowings give the
// clipboard back newest first: the newest one puts back what it found while older ones are still
// pending (so their text is still there for them), and the last one puts back the user's
// clipboard. A borrowing that changed nothing puts nothing back, and nothing is put back once
// anyone else has written since the last change made for us: their content stays. Our temporary
// text carries the transient mark, so clipboard managers skip it.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

struct ClipboardLoan {
  uint64_t id = 0;
};

ClipboardLoan borrowClipboard(State& state);

// Puts `text` on the clipboard as transient plain text, for this borrowing.
void writeTemporaryText(State& state, const ClipboardLoan& loan, const std::string& text);

// Takes the clipboard's current content as changed on our behalf (an application's copy that we
// asked for), so that giving back may replace it.
void claimClipboardChange(State& state, const ClipboardLoan& loan);

// Ends the borrowing, giving the clipboard back as described above.
void returnClipboard(State& state, const ClipboardLoan& loan);

// True while any borrowing has not ended.
bool clipboardBorrowed(const State& state);

}  // namespace wistrel
