// The accessibility service's reads of attributes: of an application, of an object, and those
// with a parameter (ranges, positions, rectangles of text).
#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/roles.h"
#include "platform/atspi/text_units.h"

namespace wistrel::atspi {

namespace {

// Objects that say they are focused, looked at in one search: a window, the containers and the
// field in it.
constexpr gint kFocusMatches = 16;

}  // namespace

AXError Accessibility::applicationAttribute(int32_t pid, AtspiAccessible* root,
                                            const std::string& attribute, Value& out) {
  Calls calls(bus_, root);
  if (attribute == "AXRole") {
    out = Value{std::string("AXApplication")};
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle") {
    // Read once for the root this backend keeps.
    auto cached = roots_.find(pid);
    Root* kept =
        cached != roots_.end() && cached->second.accessible == root ? &cached->second : nullptr;
    if (kept != nullptr && kept->name) {
      out = Value{*kept->name};
      return kAXErrorSuccess;
    }
    if (calls.refused()) return kAXErrorCannotComplete;
    GString_ name;
    name.data = atspi_accessible_get_name(root, calls.error());
    if (!calls.ok()) return calls.failure();
    if (kept != nullptr && !name.str().empty()) kept->name = name.str();
    out = Value{name.str()};
    return kAXErrorSuccess;
  }
  if (calls.refused()) return kAXErrorCannotComplete;
  if (attribute == "AXFocusedUIElement") {
    followEvents();
    auto cached = roots_.find(pid);
    Root* kept =
        cached != roots_.end() && cached->second.accessible == root ? &cached->second : nullptr;
    std::optional<std::string> claim = events_.claimant(busNameOf(root));
    if (kept != nullptr && kept->focused != nullptr) {
      // Another object announced it took the focus since the search: searched again.
      const char* path = ATSPI_OBJECT(kept->focused)->path;
      bool moved = claim != kept->claimAtSearch && claim && (path == nullptr || *claim != path);
      // The states are read anyway, for the role of a text object: asking them here first
      // spares the search while the focus stays.
      uint64_t bits = 0;
      AXError result = moved ? kAXErrorNoValue : states(calls, kept->focused, bits);
      if (result == kAXErrorCannotComplete) return result;
      if (result == kAXErrorSuccess && (bits & (uint64_t{1} << ATSPI_STATE_FOCUSED)) != 0 &&
          (bits & (uint64_t{1} << ATSPI_STATE_DEFUNCT)) == 0) {
        out = elementValue(Element::Kind::Object, pid, ref(kept->focused));
        return kAXErrorSuccess;
      }
      g_object_unref(kept->focused);
      kept->focused = nullptr;
    }
    AtspiAccessible* found = nullptr;
    std::vector<AtspiAccessible*> matches;
    AXError result =
        findMatches(calls, root, ATSPI_STATE_FOCUSED, std::nullopt, kFocusMatches, matches);
    if (result == kAXErrorSuccess) {
      found = deepestWithText(calls, std::move(matches));
    } else if (result == kAXErrorAttributeUnsupported) {
      // Toolkits without the one-call search (GTK 4, Qt) are walked from the active window.
      result = walkForFocus(calls, root, found);
    }
    if (result != kAXErrorSuccess) return result;
    if (kept != nullptr) {
      kept->focused = ref(found);
      kept->claimAtSearch = claim;
    }
    out = elementValue(Element::Kind::Object, pid, found);
    return kAXErrorSuccess;
  }
  if (attribute == "AXMenuBar") {
    AtspiAccessible* found = nullptr;
    AXError result = findFirst(calls, root, std::nullopt, ATSPI_ROLE_MENU_BAR, found);
    if (result != kAXErrorSuccess) return result;
    out = elementValue(Element::Kind::Object, pid, found);
    return kAXErrorSuccess;
  }
  if (attribute == "AXFocusedWindow" || attribute == "AXChildren") {
    AXError failure = kAXErrorSuccess;
    auto windows = childrenOf(calls, root, failure);
    if (failure != kAXErrorSuccess) return failure;
    platform::ValueList list;
    AtspiAccessible* active = nullptr;
    for (AtspiAccessible* window : windows) {
      if (attribute == "AXFocusedWindow" && active == nullptr &&
          hasState(calls, window, ATSPI_STATE_ACTIVE)) {
        active = ref(window);
      }
      list.push_back(elementValue(Element::Kind::Object, pid, window));
    }
    if (attribute == "AXChildren") {
      out.v.emplace<platform::ValueList>(std::move(list));
      return kAXErrorSuccess;
    }
    if (active == nullptr) return kAXErrorNoValue;
    out = elementValue(Element::Kind::Object, pid, active);
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::objectAttribute(const Element& element, const std::string& attribute,
                                       Value& out) {
  AtspiAccessible* accessible = element.accessible;
  Calls calls(bus_, accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  // An object's parent, as the element the helper expects: a top-level object's parent is its
  // application.
  auto parentValue = [&](AtspiAccessible* parent) {
    AtspiRole parentRole = ATSPI_ROLE_INVALID;
    role(calls, parent, parentRole);
    return elementValue(
        parentRole == ATSPI_ROLE_APPLICATION ? Element::Kind::Application : Element::Kind::Object,
        element.pid, parent);
  };
  // Whether a menu sits in a menu bar (then it is the bar's item, and opens a menu).
  auto inMenuBar = [&](AtspiAccessible* menu) {
    Unref<AtspiAccessible> parent(atspi_accessible_get_parent(menu, calls.error()));
    if (!calls.ok() || !parent) return false;
    AtspiRole parentRole = ATSPI_ROLE_INVALID;
    return role(calls, parent.object, parentRole) == kAXErrorSuccess &&
           parentRole == ATSPI_ROLE_MENU_BAR;
  };

  if (element.kind == Element::Kind::Menu) {
    // The menu a menu bar item opens: the same object's items, one level down.
    if (attribute == "AXRole") {
      out = Value{std::string("AXMenu")};
      return kAXErrorSuccess;
    }
    if (attribute == "AXParent") {
      out = elementValue(Element::Kind::Object, element.pid, ref(accessible));
      return kAXErrorSuccess;
    }
    if (attribute != "AXChildren") return kAXErrorAttributeUnsupported;
  }

  if (attribute == "AXRole" || attribute == "AXSubrole") {
    RoleFacts facts;
    if (AXError result = role(calls, accessible, facts.role); result != kAXErrorSuccess) {
      return result;
    }
    if (roleNeedsStates(facts.role)) {
      uint64_t bits = 0;
      if (states(calls, accessible, bits) == kAXErrorSuccess) {
        facts.multiLine = (bits & (uint64_t{1} << ATSPI_STATE_MULTI_LINE)) != 0;
        facts.editable = (bits & (uint64_t{1} << ATSPI_STATE_EDITABLE)) != 0;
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
    if (roleNeedsParent(facts.role)) facts.parentIsMenuBar = inMenuBar(accessible);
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
    const TextRead* read = nullptr;
    AXError result = text(calls, accessible, attribute != "AXValue", read);
    if (result != kAXErrorSuccess) return result;
    if (auto flat = flatFor(calls, accessible, *read)) {
      if (attribute == "AXValue") {
        out = Value{flat->text};
        return kAXErrorSuccess;
      }
      auto [start, end] = flat->selection.value_or(std::pair<int64_t, int64_t>{0, 0});
      size_t from = byteOfChar(flat->text, start);
      size_t to = byteOfChar(flat->text, end);
      if (attribute == "AXSelectedText") {
        out = Value{flat->text.substr(from, to - from)};
      } else {
        int64_t location = utf16FromChars(flat->text, start);
        out = typed(AXValue{platform::Range{location, utf16FromChars(flat->text, end) - location}});
      }
      return kAXErrorSuccess;
    }
    if (attribute == "AXValue") {
      out = Value{read->text};
    } else if (attribute == "AXSelectedText") {
      size_t from = byteOfOffset(read->units, read->text, read->start);
      size_t to = byteOfOffset(read->units, read->text, read->end);
      out = Value{read->text.substr(from, to - from)};
    } else {
      int64_t location = helperOffset(read->units, read->text, read->start);
      int64_t end = helperOffset(read->units, read->text, read->end);
      out = typed(AXValue{platform::Range{location, end - location}});
    }
    return kAXErrorSuccess;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    platform::Rect rect;
    if (AXError result = extents(calls, accessible, rect); result != kAXErrorSuccess) {
      return result;
    }
    if (windowRelative(calls, accessible)) {
      // On the screen from where the window's content is; a position that cannot be placed
      // there is none, rather than one relative to something else. Sizes need no placing.
      if (attribute == "AXSize") {
        out = typed(AXValue{rect.size});
        return kAXErrorSuccess;
      }
      auto origin = windowOrigin(element.pid, std::nullopt);
      if (!origin) return kAXErrorNoValue;
      rect.origin.x += origin->x;
      rect.origin.y += origin->y;
    } else {
      rect = scaled(rect, scaleOf(element.pid));
    }
    out = attribute == "AXPosition" ? typed(AXValue{rect.origin}) : typed(AXValue{rect.size});
    return kAXErrorSuccess;
  }
  if (attribute == "AXParent") {
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, calls.error());
    if (!calls.ok()) return calls.failure();
    if (parent == nullptr) return kAXErrorNoValue;
    out = parentValue(parent);
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren") {
    AtspiRole ownRole = ATSPI_ROLE_INVALID;
    if (element.kind == Element::Kind::Object &&
        role(calls, accessible, ownRole) == kAXErrorSuccess && ownRole == ATSPI_ROLE_MENU &&
        inMenuBar(accessible)) {
      // A menu bar item: its one child is the menu it opens.
      platform::ValueList list;
      list.push_back(elementValue(Element::Kind::Menu, element.pid, ref(accessible)));
      out.v.emplace<platform::ValueList>(std::move(list));
      return kAXErrorSuccess;
    }
    AXError failure = kAXErrorSuccess;
    auto children = childrenOf(calls, accessible, failure);
    if (failure != kAXErrorSuccess) return failure;
    platform::ValueList list;
    for (AtspiAccessible* child : children) {
      list.push_back(elementValue(Element::Kind::Object, element.pid, child));
    }
    out.v.emplace<platform::ValueList>(std::move(list));
    return kAXErrorSuccess;
  }
  if (attribute == "AXWindow") {
    // The top-level object above this one: the one whose parent is the application.
    AtspiAccessible* current = ref(accessible);
    for (int depth = 0; depth < 64; ++depth) {
      AtspiAccessible* parent = atspi_accessible_get_parent(current, calls.error());
      if (!calls.ok() || parent == nullptr) break;
      AtspiRole parentRole = ATSPI_ROLE_INVALID;
      if (role(calls, parent, parentRole) != kAXErrorSuccess) {
        g_object_unref(parent);
        break;
      }
      if (parentRole == ATSPI_ROLE_APPLICATION) {
        g_object_unref(parent);
        AtspiRole currentRole = ATSPI_ROLE_INVALID;
        if (current == accessible || role(calls, current, currentRole) != kAXErrorSuccess ||
            !isWindowRole(currentRole)) {
          break;
        }
        out = elementValue(Element::Kind::Object, element.pid, current);
        return kAXErrorSuccess;
      }
      g_object_unref(current);
      current = parent;
    }
    g_object_unref(current);
    return kAXErrorNoValue;
  }
  if (attribute == "AXEditable") {
    // Whether the user can edit the text, whatever the application lets accessibility write:
    // it says it is editable, and it is no terminal (whose text is its program's output).
    AtspiRole ownRole = ATSPI_ROLE_INVALID;
    if (AXError result = role(calls, accessible, ownRole); result != kAXErrorSuccess) {
      return result;
    }
    out =
        Value{ownRole != ATSPI_ROLE_TERMINAL && hasState(calls, accessible, ATSPI_STATE_EDITABLE)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXEnabled") {
    uint64_t bits = 0;
    if (AXError result = states(calls, accessible, bits); result != kAXErrorSuccess) {
      return result;
    }
    out = Value{(bits & (uint64_t{1} << ATSPI_STATE_SENSITIVE)) != 0};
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
  if (!bus_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr || element->kind != Element::Kind::Object) {
    return kAXErrorParameterizedAttributeUnsupported;
  }
  if (attribute != "AXBoundsForRange") return kAXErrorParameterizedAttributeUnsupported;
  const auto* typedParameter = parameter.get<AXValue>();
  const auto* range =
      typedParameter != nullptr ? std::get_if<platform::Range>(&typedParameter->data) : nullptr;
  if (range == nullptr) return kAXErrorIllegalArgument;
  Calls calls(bus_, element->accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  const TextRead* read = nullptr;
  AXError result = text(calls, element->accessible, false, read);
  if (result == kAXErrorAttributeUnsupported) return kAXErrorParameterizedAttributeUnsupported;
  if (result != kAXErrorSuccess) return result;
  if (auto flat = flatFor(calls, element->accessible, *read)) {
    return flatBounds(calls, *flat, *range, scaleOf(element->pid), out);
  }
  int64_t start = applicationOffset(read->units, read->text, range->location);
  int64_t end = applicationOffset(read->units, read->text, range->location + range->length, true);
  Unref<AtspiText> iface(atspi_accessible_get_text_iface(element->accessible));
  if (!iface) return kAXErrorParameterizedAttributeUnsupported;
  if (windowRelative(calls, element->accessible)) {
    return windowRelativeBounds(calls, *element, iface.object, start, end, out);
  }
  AtspiRect* rect =
      atspi_text_get_range_extents(iface.object, static_cast<gint>(start), static_cast<gint>(end),
                                   ATSPI_COORD_TYPE_SCREEN, calls.error());
  if (!calls.ok()) return calls.failure();
  if (rect == nullptr) return kAXErrorNoValue;
  platform::Rect bounds = rectOf(*rect);
  g_free(rect);
  // A range after a line break placed level with the text's first character is misplaced: Qt 5's
  // plain text editor places every paragraph's lines as if it were the first paragraph. Such a
  // rectangle is none, rather than one on another line.
  if (read->text.find('\n') < byteOfOffset(read->units, read->text, start)) {
    AtspiRect* first =
        atspi_text_get_character_extents(iface.object, 0, ATSPI_COORD_TYPE_SCREEN, calls.error());
    if (!calls.ok()) return calls.failure();
    const bool level =
        first != nullptr && first->height > 0 && first->y == static_cast<gint>(bounds.origin.y);
    g_free(first);
    if (level) return kAXErrorNoValue;
  }
  out = typed(AXValue{scaled(bounds, scaleOf(element->pid))});
  return kAXErrorSuccess;
}

}  // namespace wistrel::atspi
