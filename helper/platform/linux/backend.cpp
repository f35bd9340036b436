// The Linux desktop as the executable's backend: one connection object, and each service over it.
#include "platform/linux/accessibility.h"
#include "platform/linux/applications.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/connection.h"
#include "platform/linux/input_monitors.h"
#include "platform/linux/key_events.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/screens.h"
#include "platform/linux/x11_backend.h"

namespace wistrel::linuxdesk {

using platform::DesktopBackend;
using platform::Platform;
using platform::RealLoop;
using platform::Streams;

namespace {

struct LinuxDesktop {
  explicit LinuxDesktop(RealLoop& loop)
      : ax(connection),
        workspace(connection, ax),
        screens(connection),
        clipboard(connection, loop),
        keyboard(connection),
        keys(connection, keyboard),
        monitors(connection, screens, loop, keyboard) {
    loop.addSource(connection);
  }
  linuxdesk::Connection connection;
  linuxdesk::Accessibility ax;
  linuxdesk::Workspace workspace;
  linuxdesk::Screens screens;
  linuxdesk::Clipboard clipboard;
  linuxdesk::Keyboard keyboard;
  linuxdesk::KeyEvents keys;
  linuxdesk::InputMonitors monitors;
};

}  // namespace

DesktopBackend makeX11Backend(RealLoop& loop, Streams& streams) {
  auto desktop = std::make_shared<LinuxDesktop>(loop);
  Platform platform{desktop->ax,
                    desktop->workspace,
                    desktop->screens,
                    desktop->clipboard,
                    desktop->keys,
                    desktop->monitors,
                    loop,
                    streams};
  return DesktopBackend{desktop, platform};
}

}  // namespace wistrel::linuxdesk
