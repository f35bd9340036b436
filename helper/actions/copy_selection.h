// "copy-selection": the text selected in the focused application, copied by its own copy
// command.
#pragma once

#include <string>

#include "core/state.h"

namespace wistrel {

// Borrows the clipboard (see commands/clipboard.h); when its turn comes, posts Command+C and
// polls the clipboard every 20 ms on the loop. The first change (even one seen after the 0.5 s
// deadline) is answered with its plain text ("" when it has none); with no change by the deadline
// the answer is "". Either way the user's clipboard then comes back whole, every flavour, unless
// someone else wrote to it since. Answers exactly once, {"text": …}, always ok, from a poll; at
// once with "" when too many borrowings already wait for the clipboard. The stroke is aimed at the
// focus as it is when the command runs (see commands/keystrokes.h): an error at once when none
// can be, "focus-changed" when the focus moved before the turn came.
void cmdCopySelection(State& state, const std::string& id);

}  // namespace wistrel
