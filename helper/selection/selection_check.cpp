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

using platform::Point;
using platform::Rect;

namespace {

constexpr double kCheckDelay = 0.08;  // seconds from the last trigger to the check

// The selection's own rectangle, or the 1×1 rectangle at the pointer when its range is empty or
// unknown, or its bounds cannot be read or are flat.
Rect selectionRect(platform::Accessibility& ax, const SelectionHit& hit, Point pointer) {
  if (hit.range && hit.range->length > 0) {
    auto bounds = boundsForRange(ax, hit.element, hit.range->location, hit.range->length);
    if (bounds && std::fabs(bounds->size.width) > 0 && std::fabs(bounds->size.height) > 0) {
      return *bounds;
    }
  }
  return Rect{pointer, {1, 1}};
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

}  // namespace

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
