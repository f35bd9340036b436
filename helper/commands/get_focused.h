// get-focused: the frontmost application's focused element and what it holds.
#pragma once

#include <string>

#include "core/state.h"

namespace wistrel {

// Answers {bundleId, appName, pid, role, value?, selectedText?, selStart?, selLength?}, or
// "no-focused-element". A secure text field's value and selected text are never sent.
void cmdGetFocused(State& state, const std::string& id);

}  // namespace wistrel
