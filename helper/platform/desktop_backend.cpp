// The Linux executable's backend, chosen at start from the session: a Wayland session (its
// compositor answers at WAYLAND_DISPLAY) gets the Wayland backend, every other one the X11
// backend, which answers untrusted where there is no display either.
#include <cstdlib>

#include "platform/backend.h"
#include "platform/x11/backend.h"
#ifdef WISTREL_WAYLAND_BACKEND
#include "platform/wayland/backend.h"
#endif

namespace wistrel::platform {

DesktopBackend makeDesktopBackend(RealLoop& loop, Streams& streams) {
#ifdef WISTREL_WAYLAND_BACKEND
  // Without the variable the Wayland library would try a default socket name: a session that
  // names no compositor is not a Wayland session.
  if (const char* name = std::getenv("WAYLAND_DISPLAY"); name != nullptr && *name != '\0') {
    if (auto backend = wayland::makeBackend(loop, streams)) return std::move(*backend);
  }
#endif
  return x11::makeBackend(loop, streams);
}

}  // namespace wistrel::platform
