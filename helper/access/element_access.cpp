#include "access/element_access.h"

#include <cmath>

namespace wistrel {

using platform::AXValue;
using platform::AXValueType;
using platform::kAXErrorSuccess;
using platform::Value;

namespace {

// One attribute read; absent on any error and on success without a value.
std::optional<Value> readAttribute(platform::Accessibility& ax, const AXElement& element,
                                   const std::string& name) {
  Value value;
  if (ax.copyAttributeValue(element, name, value) != kAXErrorSuccess) {
    return std::nullopt;
  }
  if (value.isMissing()) return std::nullopt;
  return value;
}

// A number object's integer value: booleans are numbers, floating values truncate toward zero.
std::optional<int64_t> numberValue(const Value& value) {
  if (const auto* i = value.get<int64_t>()) return *i;
  if (const auto* b = value.get<bool>()) return *b ? 1 : 0;
  if (const auto* d = value.get<double>()) {
    double t = std::trunc(*d);
    if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<int64_t>(t);
  }
  return std::nullopt;
}

template <class T>
std::optional<T> extract(const Value& value) {
  const auto* typed = value.get<AXValue>();
  if (typed == nullptr) return std::nullopt;
  const auto* data = std::get_if<T>(&typed->data);
  if (data == nullptr) return std::nullopt;
  return *data;
}

// A typed attribute read: absent unless the value holds a structure of type T.
template <class T>
std::optional<T> typedAttribute(platform::Accessibility& ax, const AXElement& element,
                                const std::string& name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  return extract<T>(*value);
}

}  // namespace

std::optional<FocusedInfo> copyFocusedElement(platform::Platform& platform) {
  auto app = platform.workspace.frontmostApplication();
  if (!app) return std::nullopt;
  AXElement appElement = platform.ax.createApplication(app->pid);
  auto value = readAttribute(platform.ax, appElement, "AXFocusedUIElement");
  if (!value) return std::nullopt;
  // Anything but an element is treated as no focused element.
  const auto* element = value->get<AXElement>();
  if (element == nullptr || !*element) return std::nullopt;
  return FocusedInfo{*element, *app};
}

std::optional<std::string> attrString(platform::Accessibility& ax, const AXElement& element,
                                      const std::string& name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  if (const auto* s = value->get<std::string>()) return *s;
  return std::nullopt;
}

std::optional<int64_t> attrInt(platform::Accessibility& ax, const AXElement& element,
                               const std::string& name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  return numberValue(*value);
}

std::optional<bool> attrBool(platform::Accessibility& ax, const AXElement& element,
                             const std::string& name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  if (const auto* b = value->get<bool>()) return *b;
  if (const auto* i = value->get<int64_t>()) return *i != 0;
  if (const auto* d = value->get<double>()) return *d != 0;
  return std::nullopt;
}

std::optional<AXElement> attrElement(platform::Accessibility& ax, const AXElement& element,
                                     const std::string& name) {
  auto value = readAttribute(ax, element, name);
  if (!value) return std::nullopt;
  const auto* e = value->get<AXElement>();
  if (e == nullptr || !*e) return std::nullopt;
  return *e;
}

std::vector<AXElement> childElements(platform::Accessibility& ax, const AXElement& element) {
  auto value = readAttribute(ax, element, "AXChildren");
  if (!value) return {};
  const auto* list = value->get<platform::ValueList>();
  if (list == nullptr) return {};
  std::vector<AXElement> children;
  children.reserve(list->size());
  for (const Value& item : *list) {
    const auto* e = item.get<AXElement>();
    if (e == nullptr || !*e) return {};  // not a list of elements
    children.push_back(*e);
  }
  return children;
}

std::optional<AXElement> parentOf(platform::Accessibility& ax, const AXElement& element) {
  return attrElement(ax, element, "AXParent");
}

std::optional<Range> selectedTextRange(platform::Accessibility& ax, const AXElement& element) {
  return typedAttribute<Range>(ax, element, "AXSelectedTextRange");
}

std::optional<Point> axPosition(platform::Accessibility& ax, const AXElement& element) {
  return typedAttribute<Point>(ax, element, "AXPosition");
}

std::optional<Size> axSize(platform::Accessibility& ax, const AXElement& element) {
  return typedAttribute<Size>(ax, element, "AXSize");
}

std::optional<Rect> boundsForRange(platform::Accessibility& ax, const AXElement& element,
                                   int64_t start, int64_t length) {
  auto range = ax.createRangeValue(start, length);
  if (!range) return std::nullopt;
  Value out;
  if (ax.copyParameterizedAttributeValue(element, "AXBoundsForRange", *range, out) !=
      kAXErrorSuccess) {
    return std::nullopt;
  }
  return extract<Rect>(out);
}

Point topLeftPoint(platform::Screens& screens, Point point) {
  auto frames = screens.frames();
  double height = frames.empty() ? 0 : frames.front().size.height;
  return Point{point.x, height - point.y};
}

namespace {
// Hit-testing takes 32-bit floats; values past their range are held at the largest float.
float narrow(double v) {
  if (v > 3.4028234663852886e38) return 3.4028234663852886e38f;
  if (v < -3.4028234663852886e38) return -3.4028234663852886e38f;
  return static_cast<float>(v);
}
}  // namespace

int32_t elementPid(platform::Accessibility& ax, const AXElement& element) {
  int32_t pid = 0;
  if (ax.getPid(element, pid) != kAXErrorSuccess) return 0;
  return pid;
}

std::optional<AXElement> elementAt(platform::Accessibility& ax, Point point) {
  AXElement systemWide = ax.createSystemWide();
  AXElement hit;
  if (ax.copyElementAtPosition(systemWide, narrow(point.x), narrow(point.y), hit) !=
          kAXErrorSuccess ||
      !hit) {
    return std::nullopt;
  }
  return hit;
}

std::optional<AXElement> windowOf(platform::Accessibility& ax, const AXElement& element) {
  if (attrString(ax, element, "AXRole") == "AXWindow") return element;
  return attrElement(ax, element, "AXWindow");
}

std::optional<Rect> windowFrame(platform::Accessibility& ax, const AXElement& window) {
  auto position = axPosition(ax, window);
  if (!position) return std::nullopt;
  auto size = axSize(ax, window);
  if (!size) return std::nullopt;
  return Rect{*position, *size};
}

bool isEditableRole(std::string_view role) {
  return role == "AXTextArea" || role == "AXTextField" || role == "AXComboBox" ||
         role == "AXSearchField";
}

bool isSecure(platform::Accessibility& ax, const AXElement& element) {
  std::string subrole = attrString(ax, element, "AXSubrole").value_or("");
  std::string role = attrString(ax, element, "AXRole").value_or("");
  return subrole == "AXSecureTextField" || role == "AXSecureTextField";
}

std::optional<bool> attrSettable(platform::Accessibility& ax, const AXElement& element,
                                 const std::string& name) {
  bool settable = false;
  if (ax.isAttributeSettable(element, name, settable) != kAXErrorSuccess) {
    return std::nullopt;
  }
  return settable;
}

bool isEditableText(platform::Accessibility& ax, const AXElement& element, std::string_view role,
                    std::string_view subrole) {
  if (subrole == kTerminalSubrole) return false;
  if (auto editable = attrBool(ax, element, "AXEditable")) return *editable;
  if (!isEditableRole(role)) return false;
  return attrSettable(ax, element, "AXValue").value_or(false);
}

}  // namespace wistrel
