// Start-up, the input side of the helper, and its end: the ready line, the accessory policy, the
// hand-over of each framed input line to the loop, and the orderly end on end of input or on a
// signal, which never leaves the user's clipboard borrowed.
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

// End of input: after every line posted before it, the helper ends (endHelper).
void onInputEnd(State& state);

// Asked to end (end of input, SIGTERM, SIGHUP, SIGINT): no further clipboard borrowing starts;
// the loop ends once the borrowing in flight has given the clipboard back, or kMaxEndingWait
// later at the latest.
void endHelper(State& state);

// After the loop: gives back whatever borrowing is still in flight. The backend then hands the
// clipboard it holds to a clipboard manager as it goes.
void finishHelper(State& state);

}  // namespace wistrel
