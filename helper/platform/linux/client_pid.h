// The process behind an X window: the X server's resource extension (XRes) knows, for local
// clients, the pid of the client that created each resource.
//
// Threads: the loop thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "platform/linux/connection.h"

namespace wistrel::linuxdesk {

// The pid of the client that created `window`; none without the extension, for a remote client,
// or for a window that does not exist.
std::optional<int32_t> clientPidOfWindow(Connection& connection, Window window);

}  // namespace wistrel::linuxdesk
