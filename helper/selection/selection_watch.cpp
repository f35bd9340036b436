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
// The longest pause between two triggers of one burst (the check's delay), in seconds.
constexpr double kBurstGap = 0.08;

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

constexpr uint64_t kMouseButtons =
    platform::kEventMaskLeftMouseDown | platform::kEventMaskLeftMouseUp;

void cancelPendingCheck(SelectionWatch& watch) {
  if (watch.pendingCheck) watch.pendingCheck->cancel();
}

bool isWatching(const SelectionWatch& watch) {
  return !watch.monitors.empty() || watch.changes.selectionObserver.has_value();
}

// Without a pointer: the watch follows the notifications.
bool followsNotifications(const SelectionWatch& watch) {
  return watch.changes.selectionObserver.has_value();
}

void observeNotifications(State& state) {
  SelectionChanges& changes = state.selection.changes;
  changes.selectionObserver =
      state.platform.ax.addSelectionObserver([&state](const platform::SelectionChange& change) {
        selectionChangedHandler(state, change);
      });
  if (!changes.selectionObserver) return;
  changes.primaryObserver =
      state.platform.pasteboards.addPrimaryObserver([&state] { primaryChangedHandler(state); });
}

void stopObserving(State& state) {
  SelectionChanges& changes = state.selection.changes;
  if (changes.selectionObserver) {
    state.platform.ax.removeSelectionObserver(*changes.selectionObserver);
  }
  if (changes.primaryObserver)
    state.platform.pasteboards.removePrimaryObserver(*changes.primaryObserver);
  changes = SelectionChanges{};
}

bool isSelectAll(const MonitorEvent& event) {
  if (!(event.modifierFlags & kCommand) || !event.charactersIgnoringModifiers) return false;
  return lowerCased(*event.charactersIgnoringModifiers) == "a";
}

}  // namespace

Point currentPointer(platform::Platform& platform) {
  return topLeftPoint(platform.screens, platform.monitors.mouseLocation());
}

void cmdWatchSelection(State& state, const std::string& id, int64_t ownerPid) {
  SelectionWatch& watch = state.selection;
  if (isWatching(watch)) {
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
  watch.ownerPid = static_cast<int32_t>(ownerPid);
  bool mouse = false;
  for (const Monitor& monitor : kMonitors) {
    auto token = state.platform.monitors.addGlobalMonitor(
        monitor.mask,
        [&state, handler = monitor.handler](const MonitorEvent& event) { handler(state, event); });
    if (!token) continue;
    watch.monitors.push_back(*token);
    mouse = mouse || (monitor.mask & kMouseButtons) != 0;
  }
  if (!mouse) observeNotifications(state);
  respond(state, id, true, Json{{"watching", true}});
}

void cmdStopSelection(State& state, const std::string& id) {
  SelectionWatch& watch = state.selection;
  for (platform::MonitorToken token : watch.monitors) state.platform.monitors.removeMonitor(token);
  watch.monitors.clear();
  stopObserving(state);
  cancelPendingCheck(watch);
  watch.lastSelection.reset();
  writeLine(state, Json{{"id", id}, {"ok", true}});
}

void mouseDownHandler(State& state, const MonitorEvent&) {
  Point p = currentPointer(state.platform);
  cancelPendingCheck(state.selection);
  platform::Accessibility& ax = state.platform.ax;
  Press& press = state.selection.press;
  press.point = p;
  press.dragCount = dragPasteboardCount(state.platform.pasteboards);
  std::optional<platform::AXElement> element = elementAt(ax, p);
  press.role = element ? attrString(ax, *element, "AXRole").value_or("") : "";
  press.window = element ? pointerWindow(ax, *element) : std::nullopt;
  emitCleared(state, p);
}

void mouseUpHandler(State& state, const MonitorEvent& event) {
  Point p = currentPointer(state.platform);
  const Point down = state.selection.press.point;
  double distance = std::hypot(p.x - down.x, p.y - down.y);
  if (distance > kDragThreshold || event.clickCount >= 2) {
    scheduleSelectionCheck(state, p, /*byMouse=*/true, /*allowFallback=*/true);
  } else if (event.modifierFlags & kShift) {
    scheduleSelectionCheck(state, p, /*byMouse=*/true, /*allowFallback=*/false);
  }
}

void keyUpHandler(State& state, const MonitorEvent& event) {
  if (!isSelectAll(event) && !(event.modifierFlags & kShift)) return;
  SelectionWatch& watch = state.selection;
  if (followsNotifications(watch)) {
    std::optional<SelectionBurst>& burst = watch.changes.burst;
    if (!burst || burst->reported) burst = SelectionBurst{};
    burst->keyboard = true;
    scheduleChangedCheck(state);
    return;
  }
  scheduleSelectionCheck(state, currentPointer(state.platform), /*byMouse=*/false,
                         /*allowFallback=*/false);
}

void keyDownHandler(State& state, const MonitorEvent& event) {
  if (event.modifierFlags & (kShift | kCommand)) return;
  SelectionWatch& watch = state.selection;
  cancelPendingCheck(watch);
  if (followsNotifications(watch)) {
    watch.changes.burst.reset();
    return;
  }
  emitCleared(state, currentPointer(state.platform));
}

void scrollHandler(State& state, const MonitorEvent&) {
  emitCleared(state, currentPointer(state.platform));
}

void selectionChangedHandler(State& state, const platform::SelectionChange& change) {
  SelectionWatch& watch = state.selection;
  if (change.pid == watch.ownerPid) return;  // the host's own: never looked into
  SelectionChanges& changes = watch.changes;
  std::optional<SelectionBurst>& burst = changes.burst;
  if (!burst || burst->reported) {
    burst = SelectionBurst{};
    // A hint that just overtook the burst's first notification.
    burst->pointerEnded =
        changes.earlyHint && state.platform.loop.now() - *changes.earlyHint < kBurstGap;
  }
  changes.earlyHint.reset();
  burst->changed = change;
  scheduleChangedCheck(state);
}

void primaryChangedHandler(State& state) {
  SelectionChanges& changes = state.selection.changes;
  std::optional<SelectionBurst>& burst = changes.burst;
  changes.earlyHint.reset();
  // Only a burst made by notifications, not already ended by a key or by an earlier hint.
  if (!burst || !burst->changed || burst->keyboard || burst->pointerEnded) {
    // No burst open to take it: it may have overtaken the notification of its own.
    if (!burst || burst->reported) changes.earlyHint = state.platform.loop.now();
    return;
  }
  burst->pointerEnded = true;
  burst->reported = false;  // a burst whose check has run opens again
  scheduleChangedCheck(state);
}

}  // namespace wistrel
