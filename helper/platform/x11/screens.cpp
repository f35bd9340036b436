#include "platform/x11/screens.h"

#include <X11/extensions/Xrandr.h>

namespace wistrel::x11 {

namespace {

// Monitors in root coordinates, the primary first.
std::vector<platform::Rect> monitorsTopLeft(Connection& connection) {
  std::vector<platform::Rect> monitors;
  Display* d = connection.display();
  if (d == nullptr) return monitors;
  auto& memo = connection.xMemo().monitors;
  if (memo) return *memo;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(d, connection.root(), True, &count);
  for (int i = 0; info != nullptr && i < count; ++i) {
    platform::Rect r{{static_cast<double>(info[i].x), static_cast<double>(info[i].y)},
                     {static_cast<double>(info[i].width), static_cast<double>(info[i].height)}};
    if (info[i].primary) {
      monitors.insert(monitors.begin(), r);
    } else {
      monitors.push_back(r);
    }
  }
  if (info != nullptr) XRRFreeMonitors(info);
  if (monitors.empty()) {
    // No RandR: the whole root window is one screen.
    Screen* screen = DefaultScreenOfDisplay(d);
    monitors.push_back({{0, 0},
                        {static_cast<double>(WidthOfScreen(screen)),
                         static_cast<double>(HeightOfScreen(screen))}});
  }
  memo = monitors;
  return monitors;
}

}  // namespace

std::vector<platform::Rect> Screens::frames() {
  auto monitors = monitorsTopLeft(connection_);
  if (monitors.empty()) return monitors;
  double height = monitors.front().size.height;
  for (auto& m : monitors) m.origin.y = height - (m.origin.y + m.size.height);
  return monitors;
}

platform::Point Screens::pointer() {
  Display* d = connection_.display();
  if (d == nullptr) return {};
  Window rootReturn;
  Window child;
  int x = 0;
  int y = 0;
  int wx = 0;
  int wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, connection_.root(), &rootReturn, &child, &x, &y, &wx, &wy, &mask)) {
    return {};
  }
  auto monitors = monitorsTopLeft(connection_);
  double height = monitors.empty() ? 0 : monitors.front().size.height;
  return platform::Point{static_cast<double>(x), height - static_cast<double>(y)};
}

}  // namespace wistrel::x11
