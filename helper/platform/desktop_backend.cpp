// The executable's backend on a Linux desktop.
#include "platform/backend.h"
#include "platform/x11/backend.h"

namespace wistrel::platform {

DesktopBackend makeDesktopBackend(RealLoop& loop, Streams& streams) {
  return x11::makeBackend(loop, streams);
}

}  // namespace wistrel::platform
