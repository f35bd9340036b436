// Parsing one request line. The line must be one strict JSON document whose top level is an
// object. Only the keys a command can read are kept, and of those only scalar values (a
// container there counts as absent, like any other mistyped argument): a huge value under any
// other key is checked and skipped, never built.
#pragma once

#include <optional>
#include <string_view>

#include "core/output.h"

namespace wistrel {

// The request's kept keys and values, or none when the line is not a JSON object.
std::optional<Json> parseRequest(std::string_view line);

}  // namespace wistrel
