// The process behind an X window, as the X server knows it: the process id of the client that
// created the window, which the server takes from its local socket's peer credentials (the
// X-Resource extension's client-id query). Unlike the window's _NET_WM_PID property, which the
// application writes itself, it is right for an application in its own pid namespace (a
// sandboxed one sees itself as process 1 or 2) and cannot be forged.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "platform/x11/connection.h"

namespace wistrel::x11 {

// None without the extension, for a window that is gone, or for a client the server cannot name
// a process for (one connected over the network).
std::optional<int32_t> clientPidOfWindow(Connection& connection, Window window);

}  // namespace wistrel::x11
