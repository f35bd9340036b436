// Geometry: the scale an application draws at, where window-relative positions start, and the
// element at a point. What the window system says comes through WindowSystem.
#include <cmath>

#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/text_units.h"

namespace wistrel::atspi {

namespace {

// The scale that makes `logical` (a window's rectangle as its application reports it) the
// rectangle `screen` (as the window system has it), each edge within the rounding of one logical
// pixel; none when no small scale does.
std::optional<int> scaleBetween(const platform::Rect& logical, const platform::Rect& screen) {
  constexpr int kLargestScale = 4;
  if (logical.size.width <= 0 || logical.size.height <= 0) return std::nullopt;
  for (int s = 1; s <= kLargestScale; ++s) {
    auto near = [s](double l, double x) { return std::abs(l * s - x) <= s; };
    if (near(logical.origin.x, screen.origin.x) && near(logical.origin.y, screen.origin.y) &&
        near(logical.size.width, screen.size.width) &&
        near(logical.size.height, screen.size.height)) {
      return s;
    }
  }
  return std::nullopt;
}

}  // namespace

bool Accessibility::windowRelative(Calls& calls, AtspiAccessible* accessible) {
  std::string bus = busNameOf(accessible);
  if (auto known = windowRelativeByBusName_.find(bus); known != windowRelativeByBusName_.end()) {
    return known->second;
  }
  if (calls.refused()) return false;
  AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  AtspiAccessible* root = app != nullptr && app->root != nullptr ? app->root : accessible;
  GString_ name;
  name.data = atspi_accessible_get_toolkit_name(root, calls.error());
  if (!calls.ok()) return false;
  GString_ version;
  version.data = atspi_accessible_get_toolkit_version(root, calls.error());
  if (!calls.ok()) return false;
  bool relative = positionsRelativeToWindow(name.str(), version.str());
  if (!bus.empty()) windowRelativeByBusName_[bus] = relative;
  return relative;
}

std::optional<platform::Point> Accessibility::windowOrigin(int32_t pid,
                                                           std::optional<WindowId> window) {
  // Asked again within one wake-up (a position, then a selection's rectangle), the same answer.
  if (originMemo_ && originMemo_->pid == pid && originMemo_->window == window &&
      originMemo_->wakeup == bus_.wakeups() && bus_.now() - originMemo_->at <= kMemoSeconds) {
    return originMemo_->origin;
  }
  auto origin = measureWindowOrigin(pid, window);
  originMemo_ = OriginMemo{pid, window, bus_.wakeups(), bus_.now(), origin};
  return origin;
}

std::optional<platform::Point> Accessibility::measureWindowOrigin(int32_t pid,
                                                                  std::optional<WindowId> window) {
  Root* root = rootOf(pid);
  if (root == nullptr) return std::nullopt;
  // A window system that tells nothing of windows (Wayland, where no client knows where any
  // window is, and every toolkit reports positions relative to its own window, GTK 3 even when
  // asked for screen ones): such positions are taken as they stand.
  if (!windows_.clientRect) return platform::Point{0, 0};
  auto shown = ask(windows_.activeWindow);
  if (!window) {
    if (shown && ask(windows_.windowPid, *shown) == pid) {
      window = *shown;
    } else {
      window = ask(windows_.topWindowOf, pid);
    }
  }
  if (!window) return std::nullopt;
  const bool active = window == shown;
  auto client = ask(windows_.clientRect, *window);
  if (!client) return std::nullopt;
  Calls calls(bus_, root->accessible);
  if (calls.refused()) return std::nullopt;
  AXError failure = kAXErrorSuccess;
  // The application's size of that window: its active top-level, or while none is (a window
  // asked for by the point on it), the showing one of the window's size within the margins.
  std::optional<platform::Rect> own;
  for (AtspiAccessible* topLevel : childrenOf(calls, root->accessible, failure)) {
    platform::Rect rect;
    if (!own && hasState(calls, topLevel, active ? ATSPI_STATE_ACTIVE : ATSPI_STATE_SHOWING) &&
        extents(calls, topLevel, rect) == kAXErrorSuccess &&
        rect.size.width <= client->size.width && rect.size.height <= client->size.height) {
      own = rect;
    }
    g_object_unref(topLevel);
  }
  if (!own) return std::nullopt;
  const double marginX = std::floor((client->size.width - own->size.width) / 2);
  const double marginY = std::floor((client->size.height - own->size.height) / 2);
  // Wider than any margin GTK draws: the sizes are in other pixels (a scaled application), or of
  // another window. Such positions are not placed at all.
  constexpr double kWidestMargin = 64;
  if (marginX > kWidestMargin || marginY > kWidestMargin) return std::nullopt;
  return platform::Point{client->origin.x + marginX, client->origin.y + marginY};
}

AXError Accessibility::windowRelativeBounds(Calls& calls, const Element& element, AtspiText* text,
                                            int64_t start, int64_t end, Value& out) {
  if (end <= start) return kAXErrorNoValue;
  auto character = [&](int64_t offset, platform::Rect& rect) {
    AtspiRect* r = atspi_text_get_character_extents(text, static_cast<gint>(offset),
                                                    ATSPI_COORD_TYPE_WINDOW, calls.error());
    if (!calls.ok()) return calls.failure();
    if (r == nullptr) return kAXErrorNoValue;
    rect = rectOf(*r);
    g_free(r);
    return kAXErrorSuccess;
  };
  platform::Rect first;
  platform::Rect last;
  if (AXError result = character(start, first); result != kAXErrorSuccess) return result;
  if (AXError result = character(end - 1, last); result != kAXErrorSuccess) return result;
  double left = std::min(first.origin.x, last.origin.x);
  double right = std::max(first.origin.x + first.size.width, last.origin.x + last.size.width);
  const double top = std::min(first.origin.y, last.origin.y);
  const double bottom =
      std::max(first.origin.y + first.size.height, last.origin.y + last.size.height);
  if (last.origin.y >= first.origin.y + first.size.height) {
    platform::Rect object;
    if (AXError result = extents(calls, element.accessible, object); result != kAXErrorSuccess) {
      return result;
    }
    left = object.origin.x;
    right = object.origin.x + object.size.width;
  }
  auto origin = windowOrigin(element.pid, std::nullopt);
  if (!origin) return kAXErrorNoValue;
  out = typed(
      AXValue{platform::Rect{{origin->x + left, origin->y + top}, {right - left, bottom - top}}});
  return kAXErrorSuccess;
}

int Accessibility::scaleOf(int32_t pid) {
  Root* root = rootOf(pid);
  if (root == nullptr) return 1;
  if (root->scale) return *root->scale;
  auto window = ask(windows_.topWindowOf, pid);
  if (!window) return 1;
  auto frame = ask(windows_.frameRect, *window);
  auto client = ask(windows_.clientRect, *window);
  if (!frame || !client) return 1;
  Calls calls(bus_, root->accessible);
  if (calls.refused()) return 1;
  AXError failure = kAXErrorSuccess;
  std::optional<int> found;
  bool compared = false;
  for (AtspiAccessible* topLevel : childrenOf(calls, root->accessible, failure)) {
    platform::Rect rect;
    if (!found && hasState(calls, topLevel, ATSPI_STATE_SHOWING) &&
        extents(calls, topLevel, rect) == kAXErrorSuccess) {
      // Toolkits report a window with its decorations or without them.
      compared = true;
      found = scaleBetween(rect, *frame);
      if (!found) found = scaleBetween(rect, *client);
    }
    g_object_unref(topLevel);
  }
  // Without a window to compare, measured again at the next read; a window that matches no scale
  // is taken at its word, once.
  if (!compared) return 1;
  root->scale = found.value_or(1);
  return *root->scale;
}

AXError Accessibility::copyElementAtPosition(const AXElement&, float x, float y, AXElement& out) {
  out = AXElement{};
  if (!bus_.accessibilityReady()) return kAXErrorAPIDisabled;
  // The bus knows no stacking order: the window system says which window is on top there (where
  // it says nothing, nothing is found). A point on a window's decorations (its title bar) hits
  // the window itself.
  auto windows = ask(windows_.stacking);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto rect = ask(windows_.frameRect, *it);
    if (!rect || x < rect->origin.x || y < rect->origin.y ||
        x >= rect->origin.x + rect->size.width || y >= rect->origin.y + rect->size.height) {
      continue;
    }
    auto pid = ask(windows_.windowPid, *it);
    if (!pid) return kAXErrorFailure;
    Unref<AtspiAccessible> root(applicationRoot(*pid));
    if (!root) return kAXErrorFailure;
    Calls calls(bus_, root.object);
    if (calls.refused()) return kAXErrorCannotComplete;
    // The point in the application's own pixels, or in its window's where it has no others.
    AtspiCoordType type = ATSPI_COORD_TYPE_SCREEN;
    double px = x;
    double py = y;
    if (windowRelative(calls, root.object)) {
      auto origin = windowOrigin(*pid, *it);
      if (!origin) return kAXErrorFailure;
      type = ATSPI_COORD_TYPE_WINDOW;
      px -= origin->x;
      py -= origin->y;
    } else {
      const int scale = scaleOf(*pid);
      px /= scale;
      py /= scale;
    }
    const auto ax = static_cast<gint>(std::floor(px));
    const auto ay = static_cast<gint>(std::floor(py));
    AXError failure = kAXErrorSuccess;
    auto topLevels = childrenOf(calls, root.object, failure);
    AtspiAccessible* current = nullptr;
    for (AtspiAccessible* window : topLevels) {
      if (current == nullptr && hasState(calls, window, ATSPI_STATE_SHOWING)) {
        Unref<AtspiComponent> component(atspi_accessible_get_component_iface(window));
        if (component && atspi_component_contains(component.object, ax, ay, type, calls.error()) &&
            calls.ok()) {
          current = ref(window);
        }
      }
      g_object_unref(window);
    }
    if (current == nullptr) return failure != kAXErrorSuccess ? failure : kAXErrorFailure;
    AtspiAccessible* topLevel = current;
    for (int depth = 0; depth < 64; ++depth) {
      Unref<AtspiComponent> component(atspi_accessible_get_component_iface(current));
      if (!component) break;
      AtspiAccessible* child =
          atspi_component_get_accessible_at_point(component.object, ax, ay, type, calls.error());
      if (!calls.ok() || child == nullptr) break;
      if (child == current) {
        g_object_unref(child);
        break;
      }
      g_object_unref(current);
      current = child;
    }
    // Inside the window's own area (not on its decorations) an application that shows nothing
    // of its content there (a browser without its page's accessibility) gives no element: what
    // is under the pointer is unknown, not the window's frame.
    if (current == topLevel) {
      auto client = ask(windows_.clientRect, *it);
      if (client && x >= client->origin.x && y >= client->origin.y &&
          x < client->origin.x + client->size.width && y < client->origin.y + client->size.height) {
        g_object_unref(current);
        return kAXErrorNoValue;
      }
    }
    out = makeElement(Element::Kind::Object, *pid, current);
    return kAXErrorSuccess;
  }
  return kAXErrorFailure;
}

}  // namespace wistrel::atspi
