// The X11 desktop as a backend of the executable: the X display and the accessibility bus, and
// each service over them.
#pragma once

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/real_loop.h"

namespace wistrel::x11 {

platform::DesktopBackend makeBackend(platform::RealLoop& loop, platform::Streams& streams);

}  // namespace wistrel::x11
