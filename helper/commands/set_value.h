// Writing into the focused element through accessibility: its whole value, or a range of it.
//
// An answer says what happened. Nothing is written into an element that says its text cannot be
// set ("not-editable"). After a write the platform took, the text is read again (except in a
// secure field): a write that asked for a change and left the text as it was answers
// "write-ignored".
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

// Sets "AXValue" to `text`: {"method":"ax-set-value"}, "no-focused-element", "not-editable",
// "ax-set-failed:<code>" or "write-ignored".
void cmdSetValue(State& state, const std::string& id, const std::string& text);

// Selects [start, start+length) (UTF-16 units, passed on unchecked), then replaces the selection:
// {"method":"ax-replace-selected"}, "no-focused-element", "not-editable" (nothing selected
// either), "axvalue-create-failed", "set-range-failed:<code>", "set-selected-failed:<code>" or
// "write-ignored".
void cmdReplaceRange(State& state, const std::string& id, int64_t start, int64_t length,
                     const std::string& text);

}  // namespace wistrel
