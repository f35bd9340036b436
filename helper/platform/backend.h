// The desktop backend of the wistrel executable: makeDesktopBackend is the simulated desktop's
// (sim/backend.cpp) where no Linux backend is built, else the choice between the Linux ones
// made at start (desktop_backend.cpp).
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
