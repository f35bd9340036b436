// Borrowing the general pasteboard for a temporary text without losing the user's clipboard.
//
// A borrowing keeps the user's whole clipboard (every item and flavour). While one is pending, a
// new borrowing keeps that first snapshot, since the clipboard then holds only our own text, and
// only the newest borrowing gives the clipboard back. It is given back only when the change count
// is still the one of the last change made for us: content that anyone else wrote since stays.
// Our temporary text carries the transient mark, so clipboard managers skip it.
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

// Gives the user's clipboard back, if this is the newest borrowing and nobody else wrote since
// the last change made for us. A clipboard that held nothing is left holding nothing.
void returnClipboard(State& state, const ClipboardLoan& loan);

}  // namespace wistrel
