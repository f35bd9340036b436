// The desktop backend of the wistrel executable: makeDesktopBackend is defined once for the
// simulated desktop (sim/backend.cpp) and once for the Linux desktops (desktop_backend.cpp), and
// the build picks one.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/posix/real_loop.h"

namespace wistrel::platform {

struct DesktopBackend {
  std::shared_ptr<void> owner;  // keeps the services alive; released after the loop has ended
  Platform platform;
};

DesktopBackend makeDesktopBackend(RealLoop& loop, Streams& streams);

}  // namespace wistrel::platform
