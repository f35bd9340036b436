// "copy-selection": the text selected in the focused application, copied by its own copy
// command.
#pragma once

#include <string>

#include "core/state.h"

namespace wistrel {

// Borrows the clipboard (see commands/clipboard.h); when its turn comes, posts Command+C and
// polls the clipboard every 20 ms on the loop. The first change (even one seen after the 0.5 s
// deadline) is answered with its plain text ("" when it has none) when the application the stroke
// went to made it; a change made by any other program is answered "" and left on the clipboard.
// With no change by the deadline the answer is "". The user's clipboard then comes back whole,
// every flavour, unless someone else wrote to it since. Answers exactly once, {"text": …}, from a
// poll; at once with "" when too many borrowings already wait for the clipboard; with the error
// "clipboard-unavailable", sending nothing, when the clipboard's content could not be kept. The
// stroke is aimed at the focus as it is when the command runs (see commands/keystrokes.h): an error
// at once when none can be ("keys-unavailable" when the desktop makes no copy keys; the clipboard
// is not borrowed), "focus-changed" when the focus moved before the turn came.
void cmdCopySelection(State& state, const std::string& id);

}  // namespace wistrel
