#include "selection/pointer_window.h"

#include <algorithm>
#include <cmath>

#include "access/element_access.h"

namespace wistrel {

using platform::AXElement;
using platform::Point;
using platform::Rect;

std::optional<PointerWindow> pointerWindow(platform::Accessibility& ax, const AXElement& element) {
  std::optional<AXElement> window = windowOf(ax, element);
  if (!window) return std::nullopt;
  std::optional<Rect> frame = windowFrame(ax, *window);
  if (!frame) return std::nullopt;
  return PointerWindow{*window, *frame};
}

int64_t dragPasteboardCount(platform::Pasteboards& pasteboards) {
  return pasteboards.dragChangeCount();
}

std::string mouseGesture(platform::Platform& platform, const Press& press, int32_t pid,
                         bool requireFocusedWindow) {
  if (dragPasteboardCount(platform.pasteboards) != press.dragCount) return kGestureDrop;
  if (!press.window) return kGestureSelect;
  const PointerWindow& recorded = *press.window;
  std::optional<Rect> frame = windowFrame(platform.ax, recorded.window);
  if (!frame || !(*frame == recorded.frame)) return kGestureWindow;
  if (requireFocusedWindow) {
    return isFocusedWindow(platform.ax, recorded.window, pid) ? kGestureSelect : kGestureWindow;
  }
  return kGestureSelect;
}

bool isFocusedWindow(platform::Accessibility& ax, const AXElement& window, int32_t pid) {
  if (elementPid(ax, window) != pid) return false;
  AXElement app = ax.createApplication(pid);
  std::optional<AXElement> focused = attrElement(ax, app, "AXFocusedWindow");
  if (!focused) return true;
  return ax.equal(*focused, window);
}

Rect dragRect(Point from, Point to) {
  return Rect{{std::min(to.x, from.x), std::min(to.y, from.y)},
              {std::max(std::fabs(to.x - from.x), 1.0), std::max(std::fabs(to.y - from.y), 1.0)}};
}

std::string windowTitle(platform::Accessibility& ax, int32_t pid) {
  AXElement app = ax.createApplication(pid);
  std::optional<AXElement> window = attrElement(ax, app, "AXFocusedWindow");
  if (!window) return "";
  return attrString(ax, *window, "AXTitle").value_or("");
}

}  // namespace wistrel
