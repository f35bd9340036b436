#include "platform/x11/windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/x11/client_pid.h"

namespace wistrel::x11 {

namespace {

// A length that no property reaches: the server answers with what there is.
constexpr long kWholeProperty = 1L << 28;

// A window property as the server holds it, read once per wake-up. Each name is always read with
// the same type and length, so the window and name are the memo's key.
Connection::XProperty readProperty(Connection& connection, Window window, const char* name,
                                   Atom type, long maxItems) {
  Display* d = connection.display();
  if (d == nullptr || window == 0) return {};
  auto& memo = connection.xMemo().properties;
  const std::pair<Window, Atom> key{window, connection.atom(name)};
  if (auto known = memo.find(key); known != memo.end()) return known->second;
  Connection::XProperty value;
  Atom actual;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, key.second, 0, maxItems, False, type, &actual, &value.format,
                         &count, &left, &data) == Success &&
      data != nullptr) {
    if (value.format == 32) {
      const long* items = reinterpret_cast<const long*>(data);
      value.longs.assign(items, items + count);
    } else if (value.format == 8) {
      value.bytes.assign(reinterpret_cast<const char*>(data), count);
    }
  }
  if (data != nullptr) XFree(data);
  memo.emplace(key, value);
  return value;
}

// The 32-bit items of a property of `type`, as longs (Xlib's format-32 representation).
std::vector<long> longProperty(Connection& connection, Window window, const char* name, Atom type,
                               long maxItems) {
  return readProperty(connection, window, name, type, maxItems).longs;
}

std::optional<std::string> stringProperty(Connection& connection, Window window, const char* name) {
  auto value = readProperty(connection, window, name, AnyPropertyType, 1024);
  if (value.format != 8 || value.bytes.empty()) return std::nullopt;
  return value.bytes;
}

}  // namespace

std::optional<Window> activeWindow(Connection& connection) {
  auto values = longProperty(connection, connection.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
  if (values.empty() || values[0] == 0) return std::nullopt;
  return static_cast<Window>(values[0]);
}

std::optional<int32_t> windowPid(Connection& connection, Window window) {
  return clientPidOfWindow(connection, window);
}

std::vector<Window> clientWindowsStacking(Connection& connection) {
  // The whole list: it runs bottom to top, so a cut would lose the windows on top.
  auto values = longProperty(connection, connection.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW,
                             kWholeProperty);
  return std::vector<Window>(values.begin(), values.end());
}

std::optional<platform::Rect> windowRect(Connection& connection, Window window) {
  Display* d = connection.display();
  if (d == nullptr) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  int x = 0;
  int y = 0;
  Window child;
  if (!XTranslateCoordinates(d, window, connection.root(), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return platform::Rect{
      {static_cast<double>(x), static_cast<double>(y)},
      {static_cast<double>(attributes.width), static_cast<double>(attributes.height)}};
}

std::optional<platform::Rect> frameRect(Connection& connection, Window window) {
  auto rect = windowRect(connection, window);
  if (!rect) return rect;
  auto extents = longProperty(connection, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  if (extents.size() == 4) {  // left, right, top, bottom
    rect->origin.x -= static_cast<double>(extents[0]);
    rect->origin.y -= static_cast<double>(extents[2]);
    rect->size.width += static_cast<double>(extents[0] + extents[1]);
    rect->size.height += static_cast<double>(extents[2] + extents[3]);
  }
  return rect;
}

std::optional<std::string> applicationId(Connection& connection, Window window) {
  if (auto id = stringProperty(connection, window, "_GTK_APPLICATION_ID")) return id;
  Display* d = connection.display();
  if (d == nullptr) return std::nullopt;
  auto& memo = connection.xMemo().classes;
  if (auto known = memo.find(window); known != memo.end()) return known->second;
  XClassHint hint{nullptr, nullptr};
  std::optional<std::string> id;
  if (XGetClassHint(d, window, &hint)) {
    if (hint.res_class != nullptr && *hint.res_class != '\0') id = hint.res_class;
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  memo.emplace(window, id);
  return id;
}

std::optional<Window> topWindowOf(Connection& connection, int32_t pid) {
  auto windows = clientWindowsStacking(connection);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (windowPid(connection, *it) == pid) return *it;
  }
  return std::nullopt;
}

atspi::WindowSystem windowSystem(Connection& connection) {
  auto window = [](std::optional<Window> w) -> std::optional<atspi::WindowId> {
    if (!w) return std::nullopt;
    return *w;
  };
  atspi::WindowSystem system;
  system.activeWindow = [&connection, window] { return window(activeWindow(connection)); };
  system.windowPid = [&connection](atspi::WindowId id) {
    return windowPid(connection, static_cast<Window>(id));
  };
  system.topWindowOf = [&connection, window](int32_t pid) {
    return window(topWindowOf(connection, pid));
  };
  system.clientRect = [&connection](atspi::WindowId id) {
    return windowRect(connection, static_cast<Window>(id));
  };
  system.frameRect = [&connection](atspi::WindowId id) {
    return frameRect(connection, static_cast<Window>(id));
  };
  system.stacking = [&connection] {
    auto windows = clientWindowsStacking(connection);
    return std::vector<atspi::WindowId>(windows.begin(), windows.end());
  };
  return system;
}

}  // namespace wistrel::x11
