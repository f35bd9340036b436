// Top-level windows as the X server and the window manager see them: the active window, the
// stacking order, the process and the application id of a window, and where it is.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/window_system.h"
#include "platform/platform.h"
#include "platform/x11/connection.h"

namespace wistrel::x11 {

std::optional<Window> activeWindow(Connection& connection);
// The process of the client that made the window, as the X server knows it (client_pid.h); never
// the window's own _NET_WM_PID claim.
std::optional<int32_t> windowPid(Connection& connection, Window window);
// The window manager's client windows, bottom to top.
std::vector<Window> clientWindowsStacking(Connection& connection);
// The client area in root coordinates (the accessibility space).
std::optional<platform::Rect> windowRect(Connection& connection, Window window);
// The client area with the window manager's decorations around it (_NET_FRAME_EXTENTS).
std::optional<platform::Rect> frameRect(Connection& connection, Window window);
// The toolkit's application id, else the class of WM_CLASS.
std::optional<std::string> applicationId(Connection& connection, Window window);
// The topmost client window of `pid`, if it has one.
std::optional<Window> topWindowOf(Connection& connection, int32_t pid);

// The accessibility layer's questions to the window system, answered by these (window ids are X
// window ids).
atspi::WindowSystem windowSystem(Connection& connection);

}  // namespace wistrel::x11
