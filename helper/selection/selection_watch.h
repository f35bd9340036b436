// The selection watch: "watch-selection", "stop-selection" and the five global input monitors.
//
// The monitors only notice that a selection may just have been made (a drag, a double or triple
// click, a Shift-click, the release of a Shift key or of Command+A) or dropped (a mouse-down, a
// plain key press, a scroll). Each reads the pointer itself when it runs, never the event's
// location.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace wistrel {

// Installs the monitors and answers {"watching":true}; already watching, it answers so at once
// and keeps the first ownerPid. "no-permission" without accessibility permission, and
// "invalid-owner-pid" for an ownerPid that is no 32-bit process id; neither changes anything.
void cmdWatchSelection(State& state, const std::string& id, int64_t ownerPid);

// Removes the monitors, cancels the pending check and forgets lastSelection; always succeeds.
void cmdStopSelection(State& state, const std::string& id);

// The monitor handlers, in the order they are installed.
void mouseDownHandler(State& state, const platform::MonitorEvent& event);
void mouseUpHandler(State& state, const platform::MonitorEvent& event);
void keyUpHandler(State& state, const platform::MonitorEvent& event);
void keyDownHandler(State& state, const platform::MonitorEvent& event);
void scrollHandler(State& state, const platform::MonitorEvent& event);

// The pointer now, in the top-left space.
platform::Point currentPointer(State& state);

}  // namespace wistrel
