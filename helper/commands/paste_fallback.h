// Writing text by a synthetic paste: when its borrowing's turn comes (at once unless another
// borrowing holds the clipboard, see clipboard.h) and the user's clipboard is kept, the text goes
// on the general pasteboard, Command+V follows 40 ms later, and the user's clipboard comes back
// 250 ms after that.
//
// The paste is aimed at the frontmost application and its focused element as they are when the
// command runs (see keystrokes.h); right before Command+V they are read again, and when they no
// longer hold the paste is dropped: the text is never pasted anywhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/state.h"

namespace wistrel {

// Answers {"method":"paste"} once the turn has come and the text is on the clipboard; the paste
// and the restore run later on the loop. When the user's clipboard could not be kept whole,
// nothing is pasted and the answer is the error "clipboard-unavailable". When too many
// borrowings already wait, nothing is pasted and the answer is the error "clipboard-busy", at
// once.
// When no stroke can be aimed at the focus now, or the desktop makes no paste keys
// ("keys-unavailable"), answers that error instead and borrows nothing.
void cmdPasteFallback(State& state, const std::string& id, const std::string& text);

// The same paste for the application `pid`, answered only once the paste step has run:
// {"method":"paste"} when Command+V was sent, "focus-changed" when it was dropped,
// "clipboard-busy" when too many borrowings wait, "clipboard-unavailable" when the user's
// clipboard could not be kept whole, and "keys-unavailable" (borrowing nothing) when the desktop
// makes no paste keys.
void pasteAnsweringAfter(State& state, const std::string& id, const std::string& text, int32_t pid);

}  // namespace wistrel
