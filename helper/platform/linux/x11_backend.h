// The X11 backend of the executable: the accessibility bus and the X server DISPLAY names.
// Without a display (or a bus) it answers untrusted, every command answered.
#pragma once

#include "platform/backend.h"

namespace wistrel::linuxdesk {

platform::DesktopBackend makeX11Backend(platform::RealLoop& loop, platform::Streams& streams);

}  // namespace wistrel::linuxdesk
