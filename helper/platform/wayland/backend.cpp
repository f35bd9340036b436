#include "platform/wayland/backend.h"

#include <memory>
#include <utility>

#include "platform/atspi/accessibility.h"
#include "platform/atspi/bus.h"
#include "platform/atspi/window_system.h"
#include "platform/wayland/clipboard.h"
#include "platform/wayland/event_monitors.h"
#include "platform/wayland/keys.h"
#include "platform/wayland/screens.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/windows.h"
#include "platform/wayland/workspace.h"

namespace wistrel::wayland {

namespace {

// sway's windows where its IPC is there.
std::optional<SwayWindows> swayWindows(atspi::Bus& bus) {
  auto ipc = SwayIpc::fromEnvironment();
  if (!ipc) return std::nullopt;
  return SwayWindows(
      std::move(*ipc), [&bus] { return bus.wakeups(); }, [&bus] { return bus.now(); });
}

struct WaylandDesktop {
  WaylandDesktop(std::unique_ptr<Connection> compositor, platform::RealLoop& loop)
      : wayland(std::move(compositor)),
        windows(swayWindows(bus)),
        ax(bus, windows ? windows->windowSystem() : atspi::WindowSystem{}, &loop),
        workspace(bus, ax, SwayIpc::fromEnvironment()),
        screens(*wayland),
        clipboard(*wayland, loop,
                  [this]() -> std::optional<int32_t> {
                    auto app = workspace.frontmostApplication();
                    if (!app) return std::nullopt;
                    return app->pid;
                  }),
        keys(*wayland),
        monitors(screens, loop, bus) {
    loop.addSource(*wayland);
    loop.addSource(bus);
  }
  std::unique_ptr<Connection> wayland;
  atspi::Bus bus;
  // A Wayland client knows nothing of other clients' windows: where the compositor tells them
  // (sway's IPC), positions are placed by them; elsewhere they are as the bus gives them.
  std::optional<SwayWindows> windows;
  atspi::Accessibility ax;
  Workspace workspace;
  Screens screens;
  Clipboard clipboard;
  Keys keys;
  EventMonitors monitors;
};

}  // namespace

std::optional<platform::DesktopBackend> makeBackend(platform::RealLoop& loop,
                                                    platform::Streams& streams) {
  auto compositor = std::make_unique<Connection>();
  if (compositor->display() == nullptr) return std::nullopt;
  auto desktop = std::make_shared<WaylandDesktop>(std::move(compositor), loop);
  platform::Platform platform{desktop->ax,
                              desktop->workspace,
                              desktop->screens,
                              desktop->clipboard,
                              desktop->keys,
                              desktop->monitors,
                              loop,
                              streams};
  platform.limits = limitsOf(*desktop->wayland);
  return platform::DesktopBackend{desktop, platform};
}

std::vector<std::string> limitsOf(const Connection& connection) {
  std::vector<std::string> limits;
  bool seat = connection.display() != nullptr && connection.seat() != nullptr;
  if (!seat || connection.dataControl() == nullptr) limits.emplace_back(platform::kLimitClipboard);
  if (!seat || connection.virtualKeyboards() == nullptr) limits.emplace_back(platform::kLimitKeys);
  // No global pointer input, and keys only from the applications that forward them, but the
  // watch follows the applications' selection announcements, with the primary selection's changes
  // as the end of a pointer gesture: it is limited only where the primary selection cannot be
  // followed (no data-control).
  if (!seat || connection.dataControl() == nullptr) {
    limits.emplace_back(platform::kLimitSelectionWatch);
  }
  return limits;
}

}  // namespace wistrel::wayland
