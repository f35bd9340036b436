// The "selection" event: one line per reported selection.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

// Writes the event with its 17 members, adding the application's bundle id and name and its
// focused window's title (each "" when unknown). Geometry is rounded to whole points, halves away
// from zero; an event with a coordinate or size that has no integer form (not finite, or past 64
// bits) is not written. Returns whether the line was handed to the output.
bool emitSelection(State& state, const std::string& text, platform::Rect rect,
                   platform::Point pointer, int32_t pid, bool editable, const std::string& context,
                   bool canCopy, const std::string& gesture, platform::Rect area);

}  // namespace wistrel
