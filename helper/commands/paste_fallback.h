// Writing text by a synthetic paste: the text goes on the general pasteboard (borrowed, see
// clipboard.h), Command+V follows 40 ms later, and the user's clipboard comes back 250 ms after
// that.
#pragma once

#include <string>

#include "core/state.h"

namespace wistrel {

// Answers at once with {"method":"paste"}; the paste and the restore run later on the loop.
void cmdPasteFallback(State& state, const std::string& id, const std::string& text);

}  // namespace wistrel
