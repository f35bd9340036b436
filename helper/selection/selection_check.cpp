#include "selection/selection_check.h"

#include <cmath>

#include "access/element_access.h"
#include "access/rounding.h"
#include "actions/copy_command.h"
#include "core/output.h"
#include "selection/pointer_window.h"
#include "selection/selection_event.h"
#include "selection/selection_search.h"
#include "selection/selection_watch.h"

namespace wistrel {

using platform::AXElement;
using platform::Point;
using platform::Rect;

namespace {

constexpr double kCheckDelay = 0.08;  // seconds from the last trigger to the check

bool isFlat(const Rect& rect) {
  return !(std::fabs(rect.size.width) > 0) || !(std::fabs(rect.size.height) > 0);
}

// The selection's own rectangle; none when its range is empty or unknown, or its bounds cannot
// be read or are flat.
std::optional<Rect> measuredSelectionRect(platform::Accessibility& ax, const SelectionHit& hit) {
  if (!hit.range || hit.range->length <= 0) return std::nullopt;
  auto bounds = boundsForRange(ax, hit.element, hit.range->location, hit.range->length);
  if (!bounds || isFlat(*bounds)) return std::nullopt;
  return bounds;
}

// The selection's own rectangle, or the 1×1 rectangle at the pointer.
Rect selectionRect(platform::Accessibility& ax, const SelectionHit& hit, Point pointer) {
  return measuredSelectionRect(ax, hit).value_or(Rect{pointer, {1, 1}});
}

void reportFound(State& state, const SelectionHit& hit, Point p, bool byMouse) {
  SelectionWatch& watch = state.selection;
  Rect rect = selectionRect(state.platform.ax, hit, p);
  std::string context = selectionContext(state.platform.ax, hit, watch.settings.contextLimit);
  std::string gesture;
  Rect area;
  if (byMouse) {
    gesture = mouseGesture(state.platform, watch.press, hit.pid, /*requireFocusedWindow=*/false);
    area = dragRect(watch.press.point, p);
  } else {
    gesture = kGestureSelect;
    auto window = pointerWindow(state.platform.ax, hit.element);
    area = window ? window->frame : rect;
  }
  // lastSelection is the selection the host was last told about. A newer one whose event cannot
  // be written leaves none: the older one is not where the user is any more.
  if (emitSelection(state, hit.text, rect, p, hit.pid, hit.editable, context, /*canCopy=*/true,
                    gesture, area)) {
    watch.lastSelection = hit;
  } else {
    watch.lastSelection.reset();
  }
}

// Where no pointer can be known: the selection's bounds, else the element's frame, else the 1x1
// rectangle at the origin.
Rect changedSelectionRect(platform::Accessibility& ax, const SelectionHit& hit) {
  if (auto rect = measuredSelectionRect(ax, hit)) return *rect;
  auto position = axPosition(ax, hit.element);
  auto size = axSize(ax, hit.element);
  if (position && size && !isFlat(Rect{*position, *size})) return Rect{*position, *size};
  return Rect{{0, 0}, {1, 1}};
}

// Writes the event and keeps the selection in lastSelection; false when the event could not be
// written (lastSelection is then none).
bool reportChanged(State& state, const SelectionHit& hit, bool byMouse) {
  SelectionWatch& watch = state.selection;
  platform::Accessibility& ax = state.platform.ax;
  Rect rect = changedSelectionRect(ax, hit);
  Point end{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
  Rect area = rect;
  if (!byMouse) {
    if (auto window = pointerWindow(ax, hit.element)) area = window->frame;
  }
  std::string context = selectionContext(ax, hit, watch.settings.contextLimit);
  if (emitSelection(state, hit.text, rect, end, hit.pid, hit.editable, context, /*canCopy=*/true,
                    kGestureSelect, area)) {
    watch.lastSelection = hit;
    return true;
  }
  watch.lastSelection.reset();
  return false;
}

}  // namespace

void scheduleChangedCheck(State& state) {
  SelectionWatch& watch = state.selection;
  if (watch.pendingCheck) watch.pendingCheck->cancel();
  watch.pendingCheck =
      state.platform.loop.postAfter(kCheckDelay, [&state] { checkChangedSelection(state); });
}

void checkChangedSelection(State& state) {
  SelectionWatch& watch = state.selection;
  std::optional<SelectionBurst>& burst = watch.changes.burst;
  if (!burst) return;
  platform::Platform& platform = state.platform;
  auto front = platform.workspace.frontmostApplication();
  AXElement element;
  int32_t pid = 0;
  if (burst->changed) {
    element = burst->changed->element;
    pid = burst->changed->pid != 0 ? burst->changed->pid : elementPid(platform.ax, element);
  } else if (auto focused = copyFocusedElement(platform)) {
    element = focused->element;
    pid = focused->app.pid;
  }
  // Nothing to look at, the host in front or the element's, or an application the user is not in.
  if (!element || (front && front->pid == watch.ownerPid) || pid == watch.ownerPid ||
      (front && front->pid != pid)) {
    burst.reset();
    return;
  }
  enableManualAccessibility(platform.ax, pid);
  std::optional<SelectionHit> hit = selectionHit(platform.ax, element);
  if (hit && hit->pid != watch.ownerPid) {
    // A report dropped (geometry without an integer form) leaves nothing to open again.
    if (reportChanged(state, *hit, burst->pointerEnded && !burst->keyboard)) {
      burst->reported = true;
    } else {
      burst.reset();
    }
    return;
  }
  const bool emptied = burst->changed.has_value();
  burst.reset();
  if (!emptied) {
    watch.lastSelection.reset();
    return;
  }
  emitCleared(state, axPosition(platform.ax, element).value_or(Point{0, 0}));
}

void scheduleSelectionCheck(State& state, Point at, bool byMouse, bool allowFallback) {
  SelectionWatch& watch = state.selection;
  if (watch.pendingCheck) watch.pendingCheck->cancel();
  watch.pendingCheck = state.platform.loop.postAfter(
      kCheckDelay,
      [&state, at, byMouse, allowFallback] { checkSelection(state, at, byMouse, allowFallback); });
}

void checkSelection(State& state, Point at, bool byMouse, bool allowFallback) {
  SelectionWatch& watch = state.selection;
  auto front = state.platform.workspace.frontmostApplication();
  if (!front) return;
  const int32_t frontPid = front->pid;
  if (frontPid == watch.ownerPid) return;  // the host itself is in front
  enableManualAccessibility(state.platform.ax, frontPid);

  std::optional<SelectionHit> hit =
      findSelection(state.platform, at, watch.settings.maxAncestorHops);
  if (hit && hit->pid != watch.ownerPid) {
    reportFound(state, *hit, at, byMouse);
    return;
  }

  watch.lastSelection.reset();
  if (!allowFallback) return;
  if (watch.settings.fallbackDenyRoles.contains(watch.press.role)) return;
  bool canCopy = copyCommandEnabled(state.platform.ax, frontPid);
  std::string gesture =
      mouseGesture(state.platform, watch.press, frontPid, /*requireFocusedWindow=*/true);
  Rect r = dragRect(watch.press.point, at);
  emitSelection(state, "", r, at, frontPid, /*editable=*/false, "", canCopy, gesture, r);
}

void emitCleared(State& state, Point at) {
  auto x = roundedPoints(at.x);
  auto y = roundedPoints(at.y);
  if (!x || !y) return;
  writeLine(state, Json{{"event", "selection-cleared"}, {"x", *x}, {"y", *y}});
}

}  // namespace wistrel
