// The window under the pointer, and what a finished mouse gesture was.
//
// The gesture is judged against the Press the mouse-down handler recorded. Geometry is in the
// top-left space, in points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace wistrel {

// A window element with its frame as read when the record was made.
struct PointerWindow {
  platform::AXElement window;
  platform::Rect frame;  // top-left space, points
};

// What the mouse-down handler saw of the last press.
struct Press {
  platform::Point point;                // top-left space
  std::string role;                     // of the element under the pointer; "" without one
  std::optional<PointerWindow> window;  // the window under the pointer
  int64_t dragCount = 0;                // the drag pasteboard's change count
};

// What a press and release was.
inline constexpr const char* kGestureSelect = "select";  // an ordinary selection
inline constexpr const char* kGestureDrop = "drop";      // a drag and drop started
inline constexpr const char* kGestureWindow = "window";  // the window moved, resized or lost focus

// The element itself when it is a window, else its window; with that window's frame. None
// without a window or a frame.
std::optional<PointerWindow> pointerWindow(platform::Accessibility& ax,
                                           const platform::AXElement& element);

// The drag pasteboard's change count: it moves when a drag puts content on it.
int64_t dragPasteboardCount(platform::Pasteboards& pasteboards);

// "drop" when the drag pasteboard changed since the press; "window" when the press's window can
// no longer be measured, has another frame (exact comparison), or, with `requireFocusedWindow`,
// is not the focused window of `pid`; else "select". `pid` is used only with
// `requireFocusedWindow`.
std::string mouseGesture(platform::Platform& platform, const Press& press, int32_t pid,
                         bool requireFocusedWindow);

// Whether `window` belongs to `pid` and is its focused window. An application that reports no
// focused window counts its window as focused.
bool isFocusedWindow(platform::Accessibility& ax, const platform::AXElement& window, int32_t pid);

// The rectangle spanned by `from` and `to`, at least one point wide and high.
platform::Rect dragRect(platform::Point from, platform::Point to);

// The title of the application's focused window; "" when there is none.
std::string windowTitle(platform::Accessibility& ax, int32_t pid);

}  // namespace wistrel
