#include "selection/pointer_window.h"

#include <algorithm>
#include <cmath>

#include "access/element_access.h"
#include "core/state.h"

namespace wistrel {

using platform::AXElement;
using platform::Point;
using platform::Rect;

std::optional<PointerWindow> pointerWindow(State& state, const AXElement& element) {
  std::optional<AXElement> window = windowOf(state, element);
  if (!window) return std::nullopt;
  std::optional<Rect> frame = windowFrame(state, *window);
  if (!frame) return std::nullopt;
  return PointerWindow{*window, *frame};
}

int64_t dragPasteboardCount(State& state) { return state.platform.pasteboards.dragChangeCount(); }

std::string mouseGesture(State& state, int32_t pid, bool requireFocusedWindow) {
  if (dragPasteboardCount(state) != state.mouseDownDragCount) return kGestureDrop;
  if (!state.mouseDownWindow) return kGestureSelect;
  const PointerWindow& recorded = *state.mouseDownWindow;
  std::optional<Rect> frame = windowFrame(state, recorded.window);
  if (!frame || !(*frame == recorded.frame)) return kGestureWindow;
  if (requireFocusedWindow) {
    return isFocusedWindow(state, recorded.window, pid) ? kGestureSelect : kGestureWindow;
  }
  return kGestureSelect;
}

bool isFocusedWindow(State& state, const AXElement& window, int32_t pid) {
  if (elementPid(state, window) != pid) return false;
  AXElement app = state.platform.ax.createApplication(pid);
  std::optional<AXElement> focused = attrElement(state, app, "AXFocusedWindow");
  if (!focused) return true;
  return state.platform.ax.equal(*focused, window);
}

Rect dragRect(State& state, Point to) {
  const Point from = state.mouseDownPoint;
  return Rect{{std::min(to.x, from.x), std::min(to.y, from.y)},
              {std::max(std::fabs(to.x - from.x), 1.0), std::max(std::fabs(to.y - from.y), 1.0)}};
}

std::string windowTitle(State& state, int32_t pid) {
  AXElement app = state.platform.ax.createApplication(pid);
  std::optional<AXElement> window = attrElement(state, app, "AXFocusedWindow");
  if (!window) return "";
  return attrString(state, *window, "AXTitle").value_or("");
}

}  // namespace wistrel
