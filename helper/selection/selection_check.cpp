#include "selection/selection_check.h"

#include <cmath>

#include "access/element_access.h"
#include "access/rounding.h"
#include "actions/copy_command.h"
#include "core/output.h"
#include "selection/pointer_window.h"
#include "selection/selection_event.h"
#include "selection/selection_search.h"

namespace wistrel {

using platform::Point;
using platform::Rect;

namespace {

constexpr double kCheckDelay = 0.08;  // seconds from the last trigger to the check

// The selection's own rectangle, or the 1×1 rectangle at the pointer when its range is empty or
// unknown, or its bounds cannot be read or are flat.
Rect selectionRect(State& state, const SelectionHit& hit, Point pointer) {
  if (hit.range && hit.range->length > 0) {
    auto bounds = boundsForRange(state, hit.element, hit.range->location, hit.range->length);
    if (bounds && std::fabs(bounds->size.width) > 0 && std::fabs(bounds->size.height) > 0) {
      return *bounds;
    }
  }
  return Rect{pointer, {1, 1}};
}

void reportFound(State& state, const SelectionHit& hit, Point p, bool byMouse) {
  Rect rect = selectionRect(state, hit, p);
  std::string context = selectionContext(state, hit);
  std::string gesture;
  Rect area;
  if (byMouse) {
    gesture = mouseGesture(state, hit.pid, /*requireFocusedWindow=*/false);
    area = dragRect(state, p);
  } else {
    gesture = kGestureSelect;
    auto window = pointerWindow(state, hit.element);
    area = window ? window->frame : rect;
  }
  // lastSelection is the selection the host was last told about. A newer one whose event cannot
  // be written leaves none: the older one is not where the user is any more.
  if (emitSelection(state, hit.text, rect, p, hit.pid, hit.editable, context, /*canCopy=*/true,
                    gesture, area)) {
    state.lastSelection = hit;
  } else {
    state.lastSelection.reset();
  }
}

}  // namespace

void scheduleSelectionCheck(State& state, Point at, bool byMouse, bool allowFallback) {
  if (state.pendingSelectionCheck) state.pendingSelectionCheck->cancel();
  state.pendingSelectionCheck = state.platform.loop.postAfter(
      kCheckDelay,
      [&state, at, byMouse, allowFallback] { checkSelection(state, at, byMouse, allowFallback); });
}

void checkSelection(State& state, Point at, bool byMouse, bool allowFallback) {
  auto front = state.platform.workspace.frontmostApplication();
  if (!front) return;
  const int32_t frontPid = front->pid;
  if (frontPid == state.selectionOwnerPid) return;  // the host itself is in front
  enableManualAccessibility(state, frontPid);

  std::optional<SelectionHit> hit = findSelection(state, at);
  if (hit && hit->pid != state.selectionOwnerPid) {
    reportFound(state, *hit, at, byMouse);
    return;
  }

  state.lastSelection.reset();
  if (!allowFallback) return;
  if (state.fallbackDenyRoles.contains(state.mouseDownRole)) return;
  bool canCopy = copyCommandEnabled(state, frontPid);
  std::string gesture = mouseGesture(state, frontPid, /*requireFocusedWindow=*/true);
  Rect r = dragRect(state, at);
  emitSelection(state, "", r, at, frontPid, /*editable=*/false, "", canCopy, gesture, r);
}

void emitCleared(State& state, Point at) {
  auto x = roundedPoints(at.x);
  auto y = roundedPoints(at.y);
  if (!x || !y) return;
  writeLine(state, Json{{"event", "selection-cleared"}, {"x", *x}, {"y", *y}});
}

}  // namespace wistrel
