// Writing text by a synthetic paste: when its borrowing's turn comes (at once unless another
// borrowing holds the clipboard, see clipboard.h) the text goes on the general pasteboard,
// Command+V follows 40 ms later, and the user's clipboard comes back 250 ms after that.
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

// Answers at once with {"method":"paste"}, also while the turn still waits; the paste and the
// restore run later on the loop. When too many borrowings already wait, nothing is pasted.
// When no stroke can be aimed at the focus now, answers that error instead and borrows nothing.
void cmdPasteFallback(State& state, const std::string& id, const std::string& text);

// The same paste for the application `pid`, answered only once the paste step has run:
// {"method":"paste"} when Command+V was sent, "focus-changed" when it was dropped, and
// "clipboard-busy" when too many borrowings wait.
void pasteAnsweringAfter(State& state, const std::string& id, const std::string& text, int32_t pid);

}  // namespace wistrel
