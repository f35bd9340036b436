// The delayed selection check and the "selection-cleared" event.
//
// The monitors only guess that a selection may have been made; the check, run 80 ms after the
// last guess, looks for it and reports it. Points are in the top-left space.
#pragma once

#include "core/state.h"

namespace wistrel {

// Cancels the pending check, if any, and schedules a new one 80 ms from now. A run of triggers
// less than 80 ms apart ends in one check, made with the arguments of the last.
void scheduleSelectionCheck(State& state, platform::Point at, bool byMouse, bool allowFallback);

// Looks for a selection near `at` in the frontmost application (never in the host's own) and
// writes a "selection" event for it, keeping it in SelectionWatch::lastSelection. Without one it
// clears lastSelection and, for a mouse gesture that allows it and did not start on a control,
// writes a "selection" event without text that says whether the application's copy command is
// enabled.
void checkSelection(State& state, platform::Point at, bool byMouse, bool allowFallback);

// Without a pointer (see SelectionChanges): cancels the pending check, if any, and schedules the
// check of the current burst 80 ms from now.
void scheduleChangedCheck(State& state);

// The check that ends a burst of notifications: looks at the element of its last notification
// (or at the frontmost application's focused element, for key releases alone) and writes a
// "selection" event, a "selection-cleared" event or nothing, as SelectionChanges says.
void checkChangedSelection(State& state);

// Writes {"event":"selection-cleared","x":X,"y":Y} with `at` in whole points; nothing when a
// coordinate has no integer form. Touches no state.
void emitCleared(State& state, platform::Point at);

}  // namespace wistrel
