#include "selection/selection_watch.h"

#include <cmath>
#include <limits>

#include "access/element_access.h"
#include "access/unicode.h"
#include "core/output.h"
#include "selection/pointer_window.h"
#include "selection/selection_check.h"

namespace wistrel {

using platform::MonitorEvent;
using platform::Point;

namespace {

constexpr double kDragThreshold = 4.0;  // points; a release farther than this is a drag
constexpr uint64_t kShift = platform::kEventFlagMaskShift;
constexpr uint64_t kCommand = platform::kEventFlagMaskCommand;

using HandlerFn = void (*)(State&, const MonitorEvent&);
struct Monitor {
  uint64_t mask;
  HandlerFn handler;
};
constexpr Monitor kMonitors[] = {
    {platform::kEventMaskLeftMouseDown, mouseDownHandler},
    {platform::kEventMaskLeftMouseUp, mouseUpHandler},
    {platform::kEventMaskKeyUp, keyUpHandler},
    {platform::kEventMaskKeyDown, keyDownHandler},
    {platform::kEventMaskScrollWheel, scrollHandler},
};

void cancelPendingCheck(State& state) {
  if (state.pendingSelectionCheck) state.pendingSelectionCheck->cancel();
}

bool isSelectAll(const MonitorEvent& event) {
  if (!(event.modifierFlags & kCommand) || !event.charactersIgnoringModifiers) return false;
  return lowerCased(*event.charactersIgnoringModifiers) == "a";
}

}  // namespace

Point currentPointer(State& state) {
  return topLeftPoint(state, state.platform.monitors.mouseLocation());
}

void cmdWatchSelection(State& state, const std::string& id, int64_t ownerPid) {
  if (!state.selectionMonitors.empty()) {
    respond(state, id, true, Json{{"watching", true}});
    return;
  }
  if (!state.platform.ax.isProcessTrusted()) {
    respond(state, id, false, std::nullopt, "no-permission");
    return;
  }
  if (ownerPid < std::numeric_limits<int32_t>::min() ||
      ownerPid > std::numeric_limits<int32_t>::max()) {
    respond(state, id, false, std::nullopt, "invalid-owner-pid");
    return;
  }
  state.selectionOwnerPid = static_cast<int32_t>(ownerPid);
  for (const Monitor& monitor : kMonitors) {
    auto token = state.platform.monitors.addGlobalMonitor(
        monitor.mask,
        [&state, handler = monitor.handler](const MonitorEvent& event) { handler(state, event); });
    if (token) state.selectionMonitors.push_back(*token);
  }
  respond(state, id, true, Json{{"watching", true}});
}

void cmdStopSelection(State& state, const std::string& id) {
  for (platform::MonitorToken token : state.selectionMonitors) {
    state.platform.monitors.removeMonitor(token);
  }
  state.selectionMonitors.clear();
  cancelPendingCheck(state);
  state.lastSelection.reset();
  writeLine(state, Json{{"id", id}, {"ok", true}});
}

void mouseDownHandler(State& state, const MonitorEvent&) {
  Point p = currentPointer(state);
  cancelPendingCheck(state);
  state.mouseDownPoint = p;
  state.mouseDownDragCount = dragPasteboardCount(state);
  std::optional<platform::AXElement> element = elementAt(state, p);
  state.mouseDownRole = element ? attrString(state, *element, "AXRole").value_or("") : "";
  state.mouseDownWindow = element ? pointerWindow(state, *element) : std::nullopt;
  emitCleared(state, p);
}

void mouseUpHandler(State& state, const MonitorEvent& event) {
  Point p = currentPointer(state);
  double distance = std::hypot(p.x - state.mouseDownPoint.x, p.y - state.mouseDownPoint.y);
  if (distance > kDragThreshold || event.clickCount >= 2) {
    scheduleSelectionCheck(state, p, /*byMouse=*/true, /*allowFallback=*/true);
  } else if (event.modifierFlags & kShift) {
    scheduleSelectionCheck(state, p, /*byMouse=*/true, /*allowFallback=*/false);
  }
}

void keyUpHandler(State& state, const MonitorEvent& event) {
  if (!isSelectAll(event) && !(event.modifierFlags & kShift)) return;
  scheduleSelectionCheck(state, currentPointer(state), /*byMouse=*/false, /*allowFallback=*/false);
}

void keyDownHandler(State& state, const MonitorEvent& event) {
  if (event.modifierFlags & (kShift | kCommand)) return;
  cancelPendingCheck(state);
  emitCleared(state, currentPointer(state));
}

void scrollHandler(State& state, const MonitorEvent&) { emitCleared(state, currentPointer(state)); }

}  // namespace wistrel
