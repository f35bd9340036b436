#include "platform/linux/windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace wistrel::linuxdesk {

namespace {

// The 32-bit items of a property of `type`, as longs (Xlib's format-32 representation). Each
// name is always read with the same type and length, so the window and name are the memo's key.
std::vector<long> longProperty(Connection& connection, Window window, const char* name, Atom type,
                               long maxItems) {
  Display* d = connection.display();
  if (d == nullptr || window == 0) return {};
  auto& memo = connection.xMemo().longs;
  const std::pair<Window, Atom> key{window, connection.atom(name)};
  if (auto known = memo.find(key); known != memo.end()) return known->second;
  Atom actual;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(d, window, key.second, 0, maxItems, False, type, &actual, &format, &count,
                         &left, &data) == Success &&
      data != nullptr && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  memo.emplace(key, values);
  return values;
}

std::optional<std::string> stringProperty(Connection& connection, Window window, const char* name) {
  Display* d = connection.display();
  if (d == nullptr) return std::nullopt;
  auto& memo = connection.xMemo().strings;
  const std::pair<Window, Atom> key{window, connection.atom(name)};
  if (auto known = memo.find(key); known != memo.end()) return known->second;
  Atom actual;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> value;
  if (XGetWindowProperty(d, window, key.second, 0, 1024, False, AnyPropertyType, &actual, &format,
                         &count, &left, &data) == Success &&
      data != nullptr && format == 8 && count > 0) {
    value = std::string(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  memo.emplace(key, value);
  return value;
}

}  // namespace

std::optional<Window> activeWindow(Connection& connection) {
  auto values = longProperty(connection, connection.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
  if (values.empty() || values[0] == 0) return std::nullopt;
  return static_cast<Window>(values[0]);
}

std::optional<int32_t> windowPid(Connection& connection, Window window) {
  auto values = longProperty(connection, window, "_NET_WM_PID", XA_CARDINAL, 1);
  if (values.empty() || values[0] <= 0 || values[0] > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(values[0]);
}

std::vector<Window> clientWindowsStacking(Connection& connection) {
  auto values =
      longProperty(connection, connection.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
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
  auto& memo = connection.xMemo().strings;
  const std::pair<Window, Atom> key{window, XA_WM_CLASS};
  if (auto known = memo.find(key); known != memo.end()) return known->second;
  XClassHint hint{nullptr, nullptr};
  std::optional<std::string> id;
  if (XGetClassHint(d, window, &hint)) {
    if (hint.res_class != nullptr && *hint.res_class != '\0') id = hint.res_class;
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  memo.emplace(key, id);
  return id;
}

std::optional<Window> topWindowOf(Connection& connection, int32_t pid) {
  auto windows = clientWindowsStacking(connection);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (windowPid(connection, *it) == pid) return *it;
  }
  return std::nullopt;
}

}  // namespace wistrel::linuxdesk
