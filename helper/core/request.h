// Parsing one request line. The line must be one strict JSON document whose top level is an
// object. Only the keys a command can read are kept, and of those only scalar values (a
// container there counts as absent, like any other mistyped argument): a huge value under any
// other key is checked and skipped, never built.
//
// The parser is a single pass over the line that allocates nothing but the kept values (and one
// bit per open container): a string with no escapes is copied once, straight from the line.
// Numbers follow the usual JSON reading: a whole number that fits signed or unsigned 64 bits is
// an integer, anything else a double; a number too large for a double makes the line invalid.
#pragma once

#include <optional>
#include <string_view>

#include "core/output.h"

namespace wistrel {

// The request's kept keys and values, or none when the line is not a JSON object. `line` is
// well-formed UTF-8 (the line reader drops every other line); bytes past 0x7F inside strings are
// taken as they are.
std::optional<Json> parseRequest(std::string_view line);

}  // namespace wistrel
