// Turns one command line into a call of its handler. The permission commands and unknown
// commands are answered here; every other command by its own handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/output.h"
#include "core/state.h"

namespace wistrel {

// Parses `line` (one input line without its 0x0A, well-formed UTF-8) and dispatches it. Invalid
// JSON and top-level values that are not objects get the stderr diagnostic and no response.
// Taking the line lets a long one be freed, or turned into the diagnostic, without a copy.
void handleLine(State& state, std::string line);

bool checkPermission(platform::Accessibility& ax);
bool requestPermission(platform::Accessibility& ax);

// Argument conversion: a string argument is taken only from a JSON string; an integer argument
// only from a JSON number holding a whole value that fits signed 64 bits (5 and 5.0 alike).
// Anything else, booleans included, counts as absent.
std::optional<std::string> stringArgument(const Json& request, const char* key);
std::optional<int64_t> integerArgument(const Json& request, const char* key);

}  // namespace wistrel
