// The simulated desktop as the executable's backend: empty and untrusted, so every command is
// answered honestly where no desktop backend is built.
#include "platform/backend.h"

#include "platform/sim/desktop.h"

namespace wistrel::platform {

DesktopBackend makeDesktopBackend(RealLoop& loop, Streams& streams) {
  auto desktop = std::make_shared<sim::Desktop>(loop);
  Platform platform = desktop->platform(streams);
  return DesktopBackend{desktop, platform};
}

}  // namespace wistrel::platform
