// The selection watch: "watch-selection", "stop-selection", the five global input monitors, and,
// where the desktop shows no global mouse input, the applications' selection-changed
// notifications.
//
// The monitors only notice that a selection may just have been made (a drag, a double or triple
// click, a Shift-click, the release of a Shift key or of Command+A) or dropped (a mouse-down, a
// plain key press, a scroll). Each reads the pointer itself when it runs, never the event's
// location.
//
// Without global mouse input (neither mouse-button monitor could be installed: a Wayland
// desktop), the watch follows the selection-changed notifications instead (SelectionChanges), if
// the desktop delivers them, with the primary selection's changes as the hint that a pointer
// gesture has just ended. The key monitors, where the desktop offers them, still tell a keyboard
// selection.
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

// The watch without global mouse input: it follows the notifications, and it knows no pointer.
//
// A burst is the run of triggers (notifications, and selecting key releases where key monitors
// exist) less than 80 ms apart; it ends in one check, 80 ms after the last, on the element of its
// last notification (or, with key releases alone, the frontmost application's focused element).
// The host's own notifications are dropped unread, and a check writes nothing while the host is
// in front or when another application than the element's is known to be in front.
//
// What a check writes, where no pointer can be known:
// - A selection: as after a mouse gesture when the primary selection changed within the burst
//   and no selecting key was released in it ("select", `area` the selection's own rectangle, the
//   nearest to the span of the drag that can be known); otherwise in the keyboard form
//   ("select", `area` the frame of the element's window, or the selection's rectangle). A drop
//   or a moved window cannot be told without the press: the gesture is always "select".
//   `mx`/`my`: the end of the selection's rectangle, its bottom-right corner (where a selection
//   made forward ends, below the text, so that what the host places there covers none of it).
//   The rectangle: the selection's bounds; where they cannot be measured, the element's frame;
//   failing that, the 1x1 rectangle at the origin.
// - An emptied selection (the last notification's element holds none): "selection-cleared" at
//   the top-left corner of the element's frame (where the dropped selection was), or at the
//   origin when it has none. `lastSelection` is kept, as after a plain click on a desktop with a
//   pointer: replace-selection checks that it is still there. No empty-text fallback event: an
//   application that notifies has its text readable.
// - A burst of key releases alone that finds no selection: nothing, and `lastSelection` is
//   dropped, as after a keyboard check that finds none.
// A plain key press cancels the pending check and ends the burst, as it cancels a pending check
// elsewhere, and writes no "selection-cleared": the emptied selection, if any, is notified.
// A user who holds the button still for more than 80 ms before releasing gets the keyboard form
// first; the primary selection's change at the release then opens the burst again (if no
// notification or key came since and its check found a selection) for a second check, in the
// mouse form (a pause in the middle of a drag likewise reports the selection as it stands then).
// A hint that finds no burst open to take it and comes less than 80 ms before the next burst's
// first notification counts for that burst (the toolkit may publish the primary selection at a
// release that follows the change so closely that the hint overtakes the notification: a double
// click); an older one is not counted. Where the
// toolkit forwards no keys (no key release comes), a keyboard selection the application publishes
// as the primary selection is taken for a pointer gesture: the hint cannot tell them apart.
struct SelectionBurst {
  std::optional<platform::SelectionChange> changed;  // the last notification; none: keys alone
  bool keyboard = false;                             // a selecting key was released within it
  bool pointerEnded = false;                         // the primary selection changed within it
  bool reported = false;                             // its check ran and wrote a selection
};
struct SelectionChanges {
  std::optional<platform::ObserverToken> selectionObserver;  // set: the watch follows them
  std::optional<platform::ObserverToken> primaryObserver;
  std::optional<SelectionBurst> burst;  // the current or last reported one
  // When the last hint came that found no burst open to take it, on the loop's clock; none once
  // a burst opened after it.
  std::optional<double> earlyHint;
};

// The selection watch's own state. The monitors (and the observers) are installed only while
// the watch runs, from "watch-selection" to "stop-selection"; at most one check is pending, and a
// newer trigger takes its place; `lastSelection` is the selection the host was last told about,
// none once a newer one could not be reported, after one was replaced, and after a stop.
struct SelectionWatch {
  SelectionSettings settings;
  std::vector<platform::MonitorToken> monitors;
  SelectionChanges changes;
  int32_t ownerPid = 0;  // the host's own application, never looked into
  Press press;           // the last mouse-down
  std::optional<platform::WorkItem> pendingCheck;
  std::optional<SelectionHit> lastSelection;
};

// Installs the monitors and answers {"watching":true}; without a mouse-button monitor it observes
// the selection-changed and primary-selection notifications too. Already watching (a monitor or
// the selection observer installed), it answers so at once and keeps the first ownerPid.
// "no-permission" without accessibility permission, and "invalid-owner-pid" for an ownerPid that is
// no 32-bit process id; neither changes anything.
void cmdWatchSelection(State& state, const std::string& id, int64_t ownerPid);

// Removes the monitors and observers, cancels the pending check and forgets lastSelection and the
// burst; always succeeds.
void cmdStopSelection(State& state, const std::string& id);

// The monitor handlers, in the order they are installed.
void mouseDownHandler(State& state, const platform::MonitorEvent& event);
void mouseUpHandler(State& state, const platform::MonitorEvent& event);
void keyUpHandler(State& state, const platform::MonitorEvent& event);
void keyDownHandler(State& state, const platform::MonitorEvent& event);
void scrollHandler(State& state, const platform::MonitorEvent& event);

// The notification handlers, where the watch follows them.
void selectionChangedHandler(State& state, const platform::SelectionChange& change);
void primaryChangedHandler(State& state);

// The pointer now, in the top-left space.
platform::Point currentPointer(platform::Platform& platform);

}  // namespace wistrel
