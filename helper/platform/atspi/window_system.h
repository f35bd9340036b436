// What the accessibility layer asks of the window system, filled in by the backend: the bus says
// nothing of windows, their stacking or where a toolkit's own window-relative positions start.
// Windows are named by an opaque number of the backend's. Every member may be left empty, and the
// layer then does without it: positions are taken as the bus gives them (no scale; positions
// relative to a window as they stand, since without window rectangles there is nothing to place
// them by), and no element is found at a point.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace wistrel::atspi {

using WindowId = uint64_t;

struct WindowSystem {
  // The window that has the input focus.
  std::function<std::optional<WindowId>()> activeWindow;
  // The process that made a window.
  std::function<std::optional<int32_t>(WindowId)> windowPid;
  // The topmost top-level window of a process.
  std::function<std::optional<WindowId>(int32_t pid)> topWindowOf;
  // A window's content, and its frame (the content with the decorations the window manager draws
  // around it), in the helper's accessibility space.
  std::function<std::optional<platform::Rect>(WindowId)> clientRect;
  std::function<std::optional<platform::Rect>(WindowId)> frameRect;
  // The top-level windows, bottom to top.
  std::function<std::vector<WindowId>()> stacking;
};

}  // namespace wistrel::atspi
