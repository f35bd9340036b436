// Writing text by a synthetic paste: when its borrowing's turn comes (at once unless another
// borrowing holds the clipboard, see clipboard.h) and the user's clipboard is kept, the text goes
// on the general pasteboard, Command+V follows 40 ms later, and the user's clipboard comes back
// 250 ms after that.
#pragma once

#include <string>

#include "core/state.h"

namespace wistrel {

// Answers {"method":"paste"} once the turn has come and the text is on the clipboard; the paste
// and the restore run later on the loop. When the clipboard's content could not be kept whole,
// nothing is pasted and the answer is the error "clipboard-unavailable". When too many
// borrowings already wait, nothing is pasted and the answer is {"method":"paste"} at once.
void cmdPasteFallback(State& state, const std::string& id, const std::string& text);

}  // namespace wistrel
