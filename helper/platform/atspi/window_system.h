// What the accessibility layer asks of the window system, filled in by the backend: the bus says
// nothing of windows, their stacking or where a toolkit's own window-relative positions start.
// Windows are named by an opaque number of the backend's. Every member may be left empty, and the
// layer then does without it: positions are taken as the bus gives them (no scale; positions
// relative to a window as they stand, since without window rectangles there is nothing to place
// them by), and no element is found at a point.
//
// A window system whose clients cannot know where their windows lie (Wayland) sets
// positionsRelativeToWindow: every application's positions are then taken as relative to its
// window's content, and placed on the screen from where clientRect says that content lies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace wistrel::atspi {

using WindowId = uint64_t;

struct WindowSystem {
  // Every application reports positions relative to its own window, whatever it is asked for.
  bool positionsRelativeToWindow = false;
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
