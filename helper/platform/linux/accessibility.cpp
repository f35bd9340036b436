#include "platform/linux/accessibility.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/linux/element.h"
#include "platform/linux/key_binding.h"
#include "platform/linux/roles.h"
#include "platform/linux/text_units.h"
#include "platform/linux/windows.h"

namespace wistrel::linuxdesk {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::kAXErrorAPIDisabled;
using platform::kAXErrorAttributeUnsupported;
using platform::kAXErrorCannotComplete;
using platform::kAXErrorFailure;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorInvalidUIElement;
using platform::kAXErrorNoValue;
using platform::kAXErrorParameterizedAttributeUnsupported;
using platform::kAXErrorSuccess;
using platform::Value;

namespace {

// Calls into the one application that owns an object. A call that took the whole reply timeout
// puts the application on hold, and calls to an application on hold are refused at once.
class Calls {
 public:
  Calls(Connection& connection, AtspiAccessible* accessible)
      : connection_(connection), bus_(busNameOf(accessible)) {}
  ~Calls() { clear(); }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  bool refused() { return !bus_.empty() && connection_.unresponsive(bus_); }
  // Hand this to one call.
  GError** error() {
    clear();
    started_ = connection_.now();
    return &error_;
  }
  // After that call: true when it succeeded; else failure() says how it failed.
  bool ok() {
    if (error_ == nullptr) return true;
    if (connection_.now() - started_ >= kReplyTimeoutMs / 1000.0 * 0.9) {
      if (!bus_.empty()) connection_.noteTimeout(bus_);
      failure_ = kAXErrorCannotComplete;
    } else if (error_->message != nullptr &&
               (std::strstr(error_->message, "UnknownObject") != nullptr ||
                std::strstr(error_->message, "ServiceUnknown") != nullptr ||
                std::strstr(error_->message, "Disconnected") != nullptr ||
                std::strstr(error_->message, "does not exist") != nullptr)) {
      failure_ = kAXErrorInvalidUIElement;
    } else {
      failure_ = kAXErrorFailure;
    }
    clear();
    return false;
  }
  AXError failure() const { return failure_; }

 private:
  void clear() {
    if (error_ != nullptr) g_error_free(error_);
    error_ = nullptr;
  }
  Connection& connection_;
  std::string bus_;
  GError* error_ = nullptr;
  double started_ = 0;
  AXError failure_ = kAXErrorFailure;
};

// A GLib string, freed on scope exit.
struct GString_ {
  gchar* data = nullptr;
  ~GString_() { g_free(data); }
  std::string str() const { return data != nullptr ? std::string(data) : std::string(); }
};

template <class T>
struct Unref {
  T* object = nullptr;
  explicit Unref(T* o) : object(o) {}
  ~Unref() {
    if (object != nullptr) g_object_unref(object);
  }
  Unref(const Unref&) = delete;
  Unref& operator=(const Unref&) = delete;
  explicit operator bool() const { return object != nullptr; }
};

Value typed(platform::AXValue value) { return Value{value}; }

Value elementValue(Element::Kind kind, int32_t pid, AtspiAccessible* adopted) {
  Value value;
  value.v.emplace<AXElement>(makeElement(kind, pid, adopted));
  return value;
}

Value objectValue(AtspiAccessible* accessible, int32_t pid) {
  // A top-level object's parent is its application.
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(accessible, &error);
  if (error != nullptr) g_error_free(error);
  auto kind = role == ATSPI_ROLE_APPLICATION ? Element::Kind::Application : Element::Kind::Object;
  return elementValue(kind, pid, accessible);
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  if (states == nullptr) return false;
  bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

// The text of an object with its selection, or its caret as an empty selection, in characters.
struct TextRead {
  std::string text;
  int64_t start = 0;
  int64_t end = 0;
};

AXError readText(Calls& calls, AtspiAccessible* accessible, bool withSelection, TextRead& out) {
  Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!text) return kAXErrorAttributeUnsupported;
  GString_ contents;
  contents.data = atspi_text_get_text(text.object, 0, -1, calls.error());
  if (!calls.ok()) return calls.failure();
  out.text = contents.str();
  if (!withSelection) return kAXErrorSuccess;
  gint selections = atspi_text_get_n_selections(text.object, calls.error());
  if (!calls.ok()) return calls.failure();
  if (selections > 0) {
    AtspiRange* range = atspi_text_get_selection(text.object, 0, calls.error());
    if (!calls.ok()) return calls.failure();
    if (range != nullptr) {
      out.start = std::min(range->start_offset, range->end_offset);
      out.end = std::max(range->start_offset, range->end_offset);
      g_free(range);
      if (out.end > out.start) return kAXErrorSuccess;
    }
  }
  gint caret = atspi_text_get_caret_offset(text.object, calls.error());
  if (!calls.ok()) return calls.failure();
  out.start = out.end = std::max(0, caret);
  return kAXErrorSuccess;
}

std::optional<platform::Rect> extentsOf(Calls& calls, AtspiAccessible* accessible,
                                        AXError& failure) {
  Unref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (!component) {
    failure = kAXErrorAttributeUnsupported;
    return std::nullopt;
  }
  AtspiRect* rect =
      atspi_component_get_extents(component.object, ATSPI_COORD_TYPE_SCREEN, calls.error());
  if (!calls.ok()) {
    failure = calls.failure();
    return std::nullopt;
  }
  if (rect == nullptr) {
    failure = kAXErrorNoValue;
    return std::nullopt;
  }
  platform::Rect r{{static_cast<double>(rect->x), static_cast<double>(rect->y)},
                   {static_cast<double>(rect->width), static_cast<double>(rect->height)}};
  g_free(rect);
  return r;
}

// The first object below `root` (itself excluded) in the given state or of the given role,
// found by the application in one call.
AtspiAccessible* findFirst(Calls& calls, AtspiAccessible* root, std::optional<AtspiStateType> state,
                           std::optional<AtspiRole> role) {
  Unref<AtspiCollection> collection(atspi_accessible_get_collection_iface(root));
  if (!collection) return nullptr;
  Unref<AtspiStateSet> states(atspi_state_set_new(nullptr));
  if (state) atspi_state_set_add(states.object, *state);
  GArray* roles = nullptr;
  if (role) {
    roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    g_array_append_val(roles, *role);
  }
  Unref<AtspiMatchRule> rule(atspi_match_rule_new(
      states.object, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, roles,
      ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  if (roles != nullptr) g_array_free(roles, TRUE);
  GArray* matches =
      atspi_collection_get_matches(collection.object, rule.object,
                                   ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, calls.error());
  if (!calls.ok() || matches == nullptr) return nullptr;
  AtspiAccessible* found = nullptr;
  for (guint i = 0; i < matches->len; ++i) {
    AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
    if (found == nullptr && match != nullptr) {
      found = match;
    } else if (match != nullptr) {
      g_object_unref(match);
    }
  }
  g_array_free(matches, TRUE);
  return found;
}

std::vector<AtspiAccessible*> childrenOf(Calls& calls, AtspiAccessible* accessible,
                                         AXError& failure) {
  std::vector<AtspiAccessible*> children;
  gint count = atspi_accessible_get_child_count(accessible, calls.error());
  if (!calls.ok()) {
    failure = calls.failure();
    return children;
  }
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, calls.error());
    if (!calls.ok()) {
      for (auto* c : children) g_object_unref(c);
      children.clear();
      failure = calls.failure();
      return children;
    }
    if (child != nullptr) children.push_back(child);
  }
  failure = kAXErrorSuccess;
  return children;
}

std::optional<Shortcut> shortcutOf(Calls& calls, AtspiAccessible* accessible) {
  Unref<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
  if (!action) return std::nullopt;
  gint count = atspi_action_get_n_actions(action.object, calls.error());
  if (!calls.ok()) return std::nullopt;
  for (gint i = 0; i < count; ++i) {
    GString_ binding;
    binding.data = atspi_action_get_key_binding(action.object, i, calls.error());
    if (!calls.ok()) return std::nullopt;
    if (auto shortcut = parseKeyBinding(binding.str())) return shortcut;
  }
  return std::nullopt;
}

}  // namespace

Accessibility::~Accessibility() {
  for (auto& [pid, root] : roots_) g_object_unref(root);
}

bool Accessibility::isProcessTrusted() { return connection_.registryAnswers(); }

bool Accessibility::isProcessTrustedWithPrompt() {
  // The state at the time of the call; the switch then tells toolkits to expose their objects.
  bool trusted = connection_.registryAnswers();
  connection_.enableAccessibilitySwitch();
  return trusted;
}

AtspiAccessible* Accessibility::applicationRoot(int32_t pid) {
  if (pid <= 0 || !connection_.accessibilityReady()) return nullptr;
  if (auto it = roots_.find(pid); it != roots_.end()) {
    return static_cast<AtspiAccessible*>(g_object_ref(it->second));
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return nullptr;
  Unref<AtspiAccessible> desktopRef(desktop);
  Calls calls(connection_, desktop);
  AXError failure = kAXErrorSuccess;
  AtspiAccessible* found = nullptr;
  for (AtspiAccessible* app : childrenOf(calls, desktop, failure)) {
    std::string bus = busNameOf(app);
    int32_t appPid = 0;
    if (auto known = pidsByBusName_.find(bus); known != pidsByBusName_.end()) {
      appPid = known->second;
    } else {
      Calls appCalls(connection_, app);
      guint p = appCalls.refused() ? 0 : atspi_accessible_get_process_id(app, appCalls.error());
      if (appCalls.ok() && p > 0) {
        appPid = static_cast<int32_t>(p);
        pidsByBusName_[bus] = appPid;
      }
    }
    if (appPid == pid && found == nullptr) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  if (found != nullptr) roots_[pid] = static_cast<AtspiAccessible*>(g_object_ref(found));
  return found;
}

AtspiRole Accessibility::rawRole(AtspiAccessible* accessible) {
  Calls calls(connection_, accessible);
  if (calls.refused()) return ATSPI_ROLE_INVALID;
  AtspiRole role = atspi_accessible_get_role(accessible, calls.error());
  return calls.ok() ? role : ATSPI_ROLE_INVALID;
}

AXElement Accessibility::createApplication(int32_t pid) {
  return makeElement(Element::Kind::Application, pid, nullptr);
}

AXElement Accessibility::createSystemWide() {
  return makeElement(Element::Kind::SystemWide, 0, nullptr);
}

AXError Accessibility::copyAttributeValue(const AXElement& handle, const std::string& attribute,
                                          Value& out) {
  out = Value{};
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  if (element->kind == Element::Kind::SystemWide) return kAXErrorAttributeUnsupported;

  if (element->kind == Element::Kind::Application) {
    Unref<AtspiAccessible> root(
        element->accessible != nullptr
            ? static_cast<AtspiAccessible*>(g_object_ref(element->accessible))
            : applicationRoot(element->pid));
    if (!root) return kAXErrorCannotComplete;
    Calls calls(connection_, root.object);
    if (calls.refused()) return kAXErrorCannotComplete;
    if (attribute == "AXFocusedUIElement") {
      AtspiAccessible* focused = findFirst(calls, root.object, ATSPI_STATE_FOCUSED, std::nullopt);
      if (focused == nullptr) return kAXErrorNoValue;
      out = elementValue(Element::Kind::Object, element->pid, focused);
      return kAXErrorSuccess;
    }
    if (attribute == "AXFocusedWindow" || attribute == "AXChildren") {
      AXError failure = kAXErrorSuccess;
      auto windows = childrenOf(calls, root.object, failure);
      if (failure != kAXErrorSuccess) return failure;
      platform::ValueList list;
      AtspiAccessible* active = nullptr;
      for (AtspiAccessible* window : windows) {
        if (active == nullptr && hasState(window, ATSPI_STATE_ACTIVE)) {
          active = static_cast<AtspiAccessible*>(g_object_ref(window));
        }
        list.push_back(elementValue(Element::Kind::Object, element->pid, window));
      }
      if (attribute == "AXChildren") {
        if (active != nullptr) g_object_unref(active);
        out.v.emplace<platform::ValueList>(std::move(list));
        return kAXErrorSuccess;
      }
      if (active == nullptr) return kAXErrorNoValue;
      out = elementValue(Element::Kind::Object, element->pid, active);
      return kAXErrorSuccess;
    }
    if (attribute == "AXMenuBar") {
      AtspiAccessible* bar = findFirst(calls, root.object, std::nullopt, ATSPI_ROLE_MENU_BAR);
      if (bar == nullptr) return kAXErrorNoValue;
      out = elementValue(Element::Kind::Object, element->pid, bar);
      return kAXErrorSuccess;
    }
    if (attribute == "AXRole") {
      out = Value{std::string("AXApplication")};
      return kAXErrorSuccess;
    }
    if (attribute == "AXTitle") {
      GString_ name;
      name.data = atspi_accessible_get_name(root.object, calls.error());
      if (!calls.ok()) return calls.failure();
      out = Value{name.str()};
      return kAXErrorSuccess;
    }
    return kAXErrorAttributeUnsupported;
  }

  AtspiAccessible* accessible = element->accessible;
  Calls calls(connection_, accessible);
  if (calls.refused()) return kAXErrorCannotComplete;

  if (element->kind == Element::Kind::Menu) {
    // The menu a menu bar item opens: the same object's items, one level down.
    if (attribute == "AXRole") {
      out = Value{std::string("AXMenu")};
      return kAXErrorSuccess;
    }
    if (attribute == "AXParent") {
      out = elementValue(Element::Kind::Object, element->pid,
                         static_cast<AtspiAccessible*>(g_object_ref(accessible)));
      return kAXErrorSuccess;
    }
    if (attribute != "AXChildren") return kAXErrorAttributeUnsupported;
  }

  if (attribute == "AXRole" || attribute == "AXSubrole") {
    RoleFacts facts;
    facts.role = atspi_accessible_get_role(accessible, calls.error());
    if (!calls.ok()) return calls.failure();
    if (roleNeedsStates(facts.role)) {
      Unref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
      if (states) {
        facts.multiLine = atspi_state_set_contains(states.object, ATSPI_STATE_MULTI_LINE);
        facts.editable = atspi_state_set_contains(states.object, ATSPI_STATE_EDITABLE);
      }
      if (facts.role == ATSPI_ROLE_ENTRY) {
        GHashTable* attributes = atspi_accessible_get_attributes(accessible, calls.error());
        if (calls.ok() && attributes != nullptr) {
          const auto* inputType =
              static_cast<const gchar*>(g_hash_table_lookup(attributes, "text-input-type"));
          facts.searchInput = inputType != nullptr && std::strcmp(inputType, "search") == 0;
        }
        if (attributes != nullptr) g_hash_table_unref(attributes);
      }
    }
    if (roleNeedsParent(facts.role)) {
      Unref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, calls.error()));
      if (calls.ok() && parent)
        facts.parentIsMenuBar = rawRole(parent.object) == ATSPI_ROLE_MENU_BAR;
    }
    RoleNames names = roleNames(facts);
    if (attribute == "AXRole") {
      out = Value{names.role};
      return kAXErrorSuccess;
    }
    if (names.subrole.empty()) return kAXErrorNoValue;
    out = Value{names.subrole};
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle") {
    GString_ name;
    name.data = atspi_accessible_get_name(accessible, calls.error());
    if (!calls.ok()) return calls.failure();
    out = Value{name.str()};
    return kAXErrorSuccess;
  }
  if (attribute == "AXValue" || attribute == "AXSelectedText" ||
      attribute == "AXSelectedTextRange") {
    TextRead read;
    AXError result = readText(calls, accessible, attribute != "AXValue", read);
    if (result != kAXErrorSuccess) return result;
    if (attribute == "AXValue") {
      out = Value{std::move(read.text)};
    } else if (attribute == "AXSelectedText") {
      size_t from = byteOfChar(read.text, read.start);
      size_t to = byteOfChar(read.text, read.end);
      out = Value{read.text.substr(from, to - from)};
    } else {
      int64_t location = utf16FromChars(read.text, read.start);
      int64_t end = utf16FromChars(read.text, read.end);
      out = typed(AXValue{platform::Range{location, end - location}});
    }
    return kAXErrorSuccess;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    AXError failure = kAXErrorSuccess;
    auto rect = extentsOf(calls, accessible, failure);
    if (!rect) return failure;
    out = attribute == "AXPosition" ? typed(AXValue{rect->origin}) : typed(AXValue{rect->size});
    return kAXErrorSuccess;
  }
  if (attribute == "AXParent") {
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, calls.error());
    if (!calls.ok()) return calls.failure();
    if (parent == nullptr) return kAXErrorNoValue;
    out = objectValue(parent, element->pid);
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren") {
    if (element->kind == Element::Kind::Object && rawRole(accessible) == ATSPI_ROLE_MENU) {
      // A menu bar item: its one child is the menu it opens.
      Unref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, calls.error()));
      if (calls.ok() && parent && rawRole(parent.object) == ATSPI_ROLE_MENU_BAR) {
        platform::ValueList list;
        list.push_back(elementValue(Element::Kind::Menu, element->pid,
                                    static_cast<AtspiAccessible*>(g_object_ref(accessible))));
        out.v.emplace<platform::ValueList>(std::move(list));
        return kAXErrorSuccess;
      }
    }
    AXError failure = kAXErrorSuccess;
    auto children = childrenOf(calls, accessible, failure);
    if (failure != kAXErrorSuccess) return failure;
    platform::ValueList list;
    for (AtspiAccessible* child : children) {
      list.push_back(elementValue(Element::Kind::Object, element->pid, child));
    }
    out.v.emplace<platform::ValueList>(std::move(list));
    return kAXErrorSuccess;
  }
  if (attribute == "AXWindow") {
    // The top-level object above this one: the one whose parent is the application.
    AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible));
    for (int depth = 0; depth < 64; ++depth) {
      AtspiAccessible* parent = atspi_accessible_get_parent(current, calls.error());
      if (!calls.ok() || parent == nullptr) break;
      if (rawRole(parent) == ATSPI_ROLE_APPLICATION) {
        g_object_unref(parent);
        if (current == accessible || !isWindowRole(rawRole(current))) break;
        out = elementValue(Element::Kind::Object, element->pid, current);
        return kAXErrorSuccess;
      }
      g_object_unref(current);
      current = parent;
    }
    g_object_unref(current);
    return kAXErrorNoValue;
  }
  if (attribute == "AXEnabled") {
    out = Value{hasState(accessible, ATSPI_STATE_SENSITIVE)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXMenuItemCmdChar" || attribute == "AXMenuItemCmdModifiers") {
    auto shortcut = shortcutOf(calls, accessible);
    if (!shortcut) return kAXErrorNoValue;
    if (attribute == "AXMenuItemCmdChar") {
      out = Value{shortcut->key};
    } else {
      out = Value{shortcut->modifiers};
    }
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::copyParameterizedAttributeValue(const AXElement& handle,
                                                       const std::string& attribute,
                                                       const Value& parameter, Value& out) {
  out = Value{};
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr || element->kind != Element::Kind::Object) {
    return kAXErrorParameterizedAttributeUnsupported;
  }
  if (attribute != "AXBoundsForRange") return kAXErrorParameterizedAttributeUnsupported;
  const auto* typedParameter = parameter.get<AXValue>();
  const auto* range =
      typedParameter != nullptr ? std::get_if<platform::Range>(&typedParameter->data) : nullptr;
  if (range == nullptr) return kAXErrorIllegalArgument;
  Calls calls(connection_, element->accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  TextRead read;
  AXError result = readText(calls, element->accessible, false, read);
  if (result == kAXErrorAttributeUnsupported) return kAXErrorParameterizedAttributeUnsupported;
  if (result != kAXErrorSuccess) return result;
  int64_t start = charsFromUtf16(read.text, range->location);
  int64_t end = charsFromUtf16(read.text, range->location + range->length, true);
  Unref<AtspiText> text(atspi_accessible_get_text_iface(element->accessible));
  AtspiRect* rect =
      atspi_text_get_range_extents(text.object, static_cast<gint>(start), static_cast<gint>(end),
                                   ATSPI_COORD_TYPE_SCREEN, calls.error());
  if (!calls.ok()) return calls.failure();
  if (rect == nullptr) return kAXErrorNoValue;
  out = typed(AXValue{
      platform::Rect{{static_cast<double>(rect->x), static_cast<double>(rect->y)},
                     {static_cast<double>(rect->width), static_cast<double>(rect->height)}}});
  g_free(rect);
  return kAXErrorSuccess;
}

AXError Accessibility::copyElementAtPosition(const AXElement&, float x, float y, AXElement& out) {
  out = AXElement{};
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  // The bus knows no stacking order: the window manager says which window is on top there. A
  // point on a window's decorations (its title bar) hits the window itself.
  auto windows = clientWindowsStacking(connection_);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto rect = frameRect(connection_, *it);
    if (!rect || x < rect->origin.x || y < rect->origin.y ||
        x >= rect->origin.x + rect->size.width || y >= rect->origin.y + rect->size.height) {
      continue;
    }
    auto pid = windowPid(connection_, *it);
    if (!pid) return kAXErrorFailure;
    Unref<AtspiAccessible> root(applicationRoot(*pid));
    if (!root) return kAXErrorFailure;
    Calls calls(connection_, root.object);
    if (calls.refused()) return kAXErrorCannotComplete;
    AXError failure = kAXErrorSuccess;
    auto topLevels = childrenOf(calls, root.object, failure);
    AtspiAccessible* current = nullptr;
    for (AtspiAccessible* window : topLevels) {
      if (current == nullptr && hasState(window, ATSPI_STATE_SHOWING)) {
        Unref<AtspiComponent> component(atspi_accessible_get_component_iface(window));
        if (component &&
            atspi_component_contains(component.object, static_cast<gint>(x), static_cast<gint>(y),
                                     ATSPI_COORD_TYPE_SCREEN, calls.error()) &&
            calls.ok()) {
          current = static_cast<AtspiAccessible*>(g_object_ref(window));
        }
      }
      g_object_unref(window);
    }
    if (current == nullptr) return kAXErrorFailure;
    for (int depth = 0; depth < 64; ++depth) {
      Unref<AtspiComponent> component(atspi_accessible_get_component_iface(current));
      if (!component) break;
      AtspiAccessible* child = atspi_component_get_accessible_at_point(
          component.object, static_cast<gint>(x), static_cast<gint>(y), ATSPI_COORD_TYPE_SCREEN,
          calls.error());
      if (!calls.ok() || child == nullptr) break;
      if (child == current) {
        g_object_unref(child);
        break;
      }
      g_object_unref(current);
      current = child;
    }
    out = makeElement(Element::Kind::Object, *pid, current);
    return kAXErrorSuccess;
  }
  return kAXErrorFailure;
}

AXError Accessibility::setAttributeValue(const AXElement& handle, const std::string& attribute,
                                         const Value& value) {
  if (!connection_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  if (element->kind == Element::Kind::Application) {
    if (attribute != "AXManualAccessibility") return kAXErrorAttributeUnsupported;
    // Toolkits that hide their objects until asked look at the desktop-wide switch.
    connection_.enableAccessibilitySwitch();
    return kAXErrorSuccess;
  }
  if (element->kind != Element::Kind::Object) return kAXErrorAttributeUnsupported;
  AtspiAccessible* accessible = element->accessible;
  Calls calls(connection_, accessible);
  if (calls.refused()) return kAXErrorCannotComplete;

  if (attribute == "AXValue") {
    const auto* text = value.get<std::string>();
    if (text == nullptr) return kAXErrorIllegalArgument;
    Unref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    if (!editable) return kAXErrorAttributeUnsupported;
    gboolean done =
        atspi_editable_text_set_text_contents(editable.object, text->c_str(), calls.error());
    if (!calls.ok()) return calls.failure();
    return done ? kAXErrorSuccess : kAXErrorFailure;
  }
  if (attribute == "AXSelectedTextRange") {
    const auto* typedValue = value.get<AXValue>();
    const auto* range =
        typedValue != nullptr ? std::get_if<platform::Range>(&typedValue->data) : nullptr;
    if (range == nullptr) return kAXErrorIllegalArgument;
    TextRead read;
    AXError result = readText(calls, accessible, false, read);
    if (result != kAXErrorSuccess) return result;
    int64_t units = utf16Length(read.text);
    if (range->location < 0 || range->length < 0 || range->location > units ||
        range->length > units - range->location) {
      return kAXErrorIllegalArgument;
    }
    // A range that splits a character covers all of it; a caret stays a caret, before the
    // character it splits.
    auto start = static_cast<gint>(charsFromUtf16(read.text, range->location));
    auto end =
        range->length == 0
            ? start
            : static_cast<gint>(charsFromUtf16(read.text, range->location + range->length, true));
    Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    gboolean done;
    if (start == end) {
      gint selections = atspi_text_get_n_selections(text.object, calls.error());
      if (!calls.ok()) return calls.failure();
      if (selections > 0) {
        atspi_text_remove_selection(text.object, 0, calls.error());
        if (!calls.ok()) return calls.failure();
      }
      done = atspi_text_set_caret_offset(text.object, start, calls.error());
    } else {
      gint selections = atspi_text_get_n_selections(text.object, calls.error());
      if (!calls.ok()) return calls.failure();
      done = selections > 0 ? atspi_text_set_selection(text.object, 0, start, end, calls.error())
                            : atspi_text_add_selection(text.object, start, end, calls.error());
    }
    if (!calls.ok()) return calls.failure();
    return done ? kAXErrorSuccess : kAXErrorFailure;
  }
  if (attribute == "AXSelectedText") {
    const auto* replacement = value.get<std::string>();
    if (replacement == nullptr) return kAXErrorIllegalArgument;
    Unref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    if (!editable) return kAXErrorAttributeUnsupported;
    TextRead read;
    AXError result = readText(calls, accessible, true, read);
    if (result != kAXErrorSuccess) return result;
    auto start = static_cast<gint>(read.start);
    if (read.end > read.start) {
      atspi_editable_text_delete_text(editable.object, start, static_cast<gint>(read.end),
                                      calls.error());
      if (!calls.ok()) return calls.failure();
    }
    if (!replacement->empty()) {
      // The length is in bytes: -1 lets the application measure the whole string.
      atspi_editable_text_insert_text(editable.object, start, replacement->c_str(), -1,
                                      calls.error());
      if (!calls.ok()) return calls.failure();
    }
    // The caret goes after what was inserted, as typing it would leave it.
    Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    gint inserted = static_cast<gint>(g_utf8_strlen(replacement->c_str(), -1));
    atspi_text_set_caret_offset(text.object, start + inserted, calls.error());
    calls.ok();
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::getPid(const AXElement& handle, int32_t& pid) {
  const Element* element = elementOf(handle);
  if (element == nullptr || element->kind == Element::Kind::SystemWide) {
    return kAXErrorIllegalArgument;
  }
  if (element->pid > 0) {
    pid = element->pid;
    return kAXErrorSuccess;
  }
  if (element->accessible == nullptr) return kAXErrorInvalidUIElement;
  Calls calls(connection_, element->accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  guint p = atspi_accessible_get_process_id(element->accessible, calls.error());
  if (!calls.ok()) return calls.failure();
  pid = static_cast<int32_t>(p);
  return kAXErrorSuccess;
}

bool Accessibility::equal(const AXElement& a, const AXElement& b) {
  const Element* x = elementOf(a);
  const Element* y = elementOf(b);
  if (x == nullptr || y == nullptr) return x == y;
  if (x->kind != y->kind) return false;
  if (x->kind == Element::Kind::SystemWide) return true;
  if (x->kind == Element::Kind::Application && (!x->accessible || !y->accessible)) {
    return x->pid == y->pid;
  }
  if (x->accessible == y->accessible) return true;
  if (x->accessible == nullptr || y->accessible == nullptr) return false;
  // The same object of the same application, whichever proxy stands for it.
  const char* pathX = ATSPI_OBJECT(x->accessible)->path;
  const char* pathY = ATSPI_OBJECT(y->accessible)->path;
  return busNameOf(x->accessible) == busNameOf(y->accessible) && pathX != nullptr &&
         pathY != nullptr && std::strcmp(pathX, pathY) == 0;
}

std::optional<Value> Accessibility::createRangeValue(int64_t location, int64_t length) {
  return typed(AXValue{platform::Range{location, length}});
}

}  // namespace wistrel::linuxdesk
