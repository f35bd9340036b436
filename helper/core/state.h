// The helper's process-wide state: everything that lives from start-up to the end of the process.
// Touched only on the loop thread, except `stdoutLock`, which guards each standard-output write.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/clipboard.h"
#include "focus/focus_snapshot.h"
#include "platform/platform.h"
#include "selection/pointer_window.h"
#include "selection/selection_hit.h"

namespace wistrel {

// Roles under the pointer for which a drag with nothing selected reports nothing (the default of
// State::fallbackDenyRoles).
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

struct State {
  explicit State(platform::Platform& p) : platform(p) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  platform::Platform& platform;
  std::mutex stdoutLock;

  ClipboardQueue clipboard;  // our borrowings of the general pasteboard

  // Focus watch.
  std::optional<platform::Timer> watchTimer;
  std::optional<FocusSnapshot> lastSnapshot;
  // The last field text the watch counted, and its length in grapheme clusters: a long text
  // that did not change is compared, not counted again.
  std::string countedValue;
  int64_t countedGraphemes = 0;

  // Selection watch.
  int64_t selectionContextLimit = 600;
  int64_t maxAncestorHops = 6;
  std::set<std::string, std::less<>> fallbackDenyRoles = kDefaultFallbackDenyRoles;
  std::vector<platform::MonitorToken> selectionMonitors;
  int32_t selectionOwnerPid = 0;
  platform::Point mouseDownPoint;  // top-left space
  std::string mouseDownRole;
  std::optional<PointerWindow> mouseDownWindow;
  int64_t mouseDownDragCount = 0;
  std::optional<platform::WorkItem> pendingSelectionCheck;
  std::optional<SelectionHit> lastSelection;
};

}  // namespace wistrel
