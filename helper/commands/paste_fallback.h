// Writing text by a synthetic paste: when its borrowing's turn comes (at once unless another
// borrowing holds the clipboard, see clipboard.h) the text goes on the general pasteboard,
// Command+V follows 40 ms later, and the user's clipboard comes back 250 ms after that.
#pragma once

#include <string>

#include "core/state.h"

namespace wistrel {

// Answers at once with {"method":"paste"}, also while the turn still waits; the paste and the
// restore run later on the loop. When too many borrowings already wait, nothing is pasted.
void cmdPasteFallback(State& state, const std::string& id, const std::string& text);

}  // namespace wistrel
