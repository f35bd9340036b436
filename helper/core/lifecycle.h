// Start-up and the input side of the helper: the ready line, the accessory policy, and the
// hand-over of each framed input line to the loop.
#pragma once

#include <string>
#include <string_view>

#include "core/line_reader.h"
#include "core/state.h"

namespace wistrel {

// The line that tells the host the helper runs, and which version it is:
// {"event":"ready","version":"X.Y.Z"}.
std::string readyLine();

// Writes the ready line to standard error and makes the helper an accessory application.
// Input may already be arriving; its lines wait in the loop's queue.
void startHelper(State& state);

// Frames `bytes` and posts one handleLine task per accepted line, in order.
void onInputBytes(State& state, LineReader& reader, std::string_view bytes);

// End of input: posts the task that ends the loop, after every line posted before it.
void onInputEnd(State& state);

}  // namespace wistrel
