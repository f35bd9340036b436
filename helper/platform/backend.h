// The desktop backend of the wistrel executable. Each backend defines makeDesktopBackend in a
// file of its own folder, and the build picks one.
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
