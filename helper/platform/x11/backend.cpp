#include "platform/x11/backend.h"

#include <memory>

#include "platform/atspi/accessibility.h"
#include "platform/atspi/bus.h"
#include "platform/x11/applications.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/input_monitors.h"
#include "platform/x11/key_events.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/screens.h"
#include "platform/x11/windows.h"

namespace wistrel::x11 {

namespace {

struct X11Desktop {
  explicit X11Desktop(platform::RealLoop& loop)
      : bus([this] { return connection.publishedBusAddress(); }),
        ax(bus, windowSystem(connection)),
        workspace(connection, ax),
        screens(connection),
        clipboard(connection, bus.holds(), loop),
        keyboard(connection),
        keys(connection, keyboard),
        monitors(connection, screens, loop, keyboard) {
    // X first: what Xlib read is handed on before the accessibility bus is dispatched.
    loop.addSource(connection);
    loop.addSource(bus);
  }
  Connection connection;
  atspi::Bus bus;
  atspi::Accessibility ax;
  Workspace workspace;
  Screens screens;
  Clipboard clipboard;
  Keyboard keyboard;
  KeyEvents keys;
  InputMonitors monitors;
};

}  // namespace

platform::DesktopBackend makeBackend(platform::RealLoop& loop, platform::Streams& streams) {
  auto desktop = std::make_shared<X11Desktop>(loop);
  platform::Platform platform{desktop->ax,
                              desktop->workspace,
                              desktop->screens,
                              desktop->clipboard,
                              desktop->keys,
                              desktop->monitors,
                              loop,
                              streams};
  return platform::DesktopBackend{desktop, platform};
}

}  // namespace wistrel::x11
