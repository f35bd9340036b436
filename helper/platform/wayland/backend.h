// The Wayland backend of the executable, for wlroots compositors: the accessibility bus (shared
// with the X11 backend) for every element, focus and application; the compositor's data-control
// for the clipboard; one virtual keyboard, kept for the helper's lifetime, for keys; sway's IPC,
// where there is one, for the application id and activation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/wayland/connection.h"

namespace wistrel::wayland {

// The backend, or none when no compositor answers at WAYLAND_DISPLAY. Its limits are limitsOf
// the compositor's connection.
std::optional<platform::DesktopBackend> makeBackend(platform::RealLoop& loop,
                                                    platform::Streams& streams);

// What the compositor behind `connection` does not allow the helper (platform.h's kLimit names):
// the clipboard without data-control, keys without a virtual keyboard (either without a seat),
// and the selection watch always (no global input on Wayland; for now).
std::vector<std::string> limitsOf(const Connection& connection);

}  // namespace wistrel::wayland
