// The selection watch: "watch-selection", "stop-selection" and the five global input monitors.
//
// The monitors only notice that a selection may just have been made (a drag, a double or triple
// click, a Shift-click, the release of a Shift key or of Command+A) or dropped (a mouse-down, a
// plain key press, a scroll). Each reads the pointer itself when it runs, never the event's
// location.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/platform.h"
#include "selection/pointer_window.h"
#include "selection/selection_hit.h"

namespace wistrel {

// Roles under the pointer for which a drag with nothing selected reports nothing (the default of
// SelectionSettings::fallbackDenyRoles).
inline const std::set<std::string, std::less<>> kDefaultFallbackDenyRoles = {
    "AXWindow",          "AXButton",      "AXScrollBar",
    "AXValueIndicator",  "AXSlider",      "AXToolbar",
    "AXImage",           "AXSplitter",    "AXMenuBar",
    "AXMenuBarItem",     "AXMenu",        "AXMenuItem",
    "AXTabGroup",        "AXRadioButton", "AXCheckBox",
    "AXPopUpButton",     "AXDockItem",    "AXDisclosureTriangle",
    "AXIncrementor",     "AXColorWell",   "AXLink",
    "AXSecureTextField", "AXRow",         "AXOutline",
    "AXTable",           "AXBrowser"};

// How far the selection check looks.
struct SelectionSettings {
  int64_t contextLimit = 600;   // clusters of context around a selection (selectionContext)
  int64_t maxAncestorHops = 6;  // elements tested from the one under the pointer up (findSelection)
  std::set<std::string, std::less<>> fallbackDenyRoles = kDefaultFallbackDenyRoles;
};

// The selection watch's own state. The monitors are installed only while the watch runs, from
// "watch-selection" to "stop-selection"; at most one check is pending, and a newer trigger takes
// its place; `lastSelection` is the selection the host was last told about, none once a newer
// one could not be reported, after one was replaced, and after a stop.
struct SelectionWatch {
  SelectionSettings settings;
  std::vector<platform::MonitorToken> monitors;
  int32_t ownerPid = 0;  // the host's own application, never looked into
  Press press;           // the last mouse-down
  std::optional<platform::WorkItem> pendingCheck;
  std::optional<SelectionHit> lastSelection;
};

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
platform::Point currentPointer(platform::Platform& platform);

}  // namespace wistrel
