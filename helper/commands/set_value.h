// Writing into the focused element through accessibility: its whole value, or a range of it.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

// Sets "AXValue" to `text`: {"method":"ax-set-value"}, "ax-set-failed:<code>" or
// "no-focused-element".
void cmdSetValue(State& state, const std::string& id, const std::string& text);

// Selects [start, start+length) (UTF-16 units, passed on unchecked), then replaces the selection:
// {"method":"ax-replace-selected"}, "axvalue-create-failed", "set-range-failed:<code>",
// "set-selected-failed:<code>" or "no-focused-element".
void cmdReplaceRange(State& state, const std::string& id, int64_t start, int64_t length,
                     const std::string& text);

}  // namespace wistrel
