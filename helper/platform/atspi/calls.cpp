// Reads of an application's tree shared by the accessibility service's files: matches found by
// the application in one call, children, and the keyboard shortcut an object's actions name.
#include "platform/atspi/accessibility_parts.h"

namespace wistrel::atspi {

// The first objects below `root` (itself excluded) in the given state or of the given role, at
// most `most`, in tree order (new references), found by the application in one call.
AXError findMatches(Calls& calls, AtspiAccessible* root, std::optional<AtspiStateType> state,
                    std::optional<AtspiRole> role, gint most,
                    std::vector<AtspiAccessible*>& found) {
  found.clear();
  AXError failure = kAXErrorSuccess;
  Unref<AtspiCollection> collection(
      interfaceOf(calls, root, atspi_accessible_get_collection_iface, failure));
  if (!collection) return failure;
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
  GArray* matches = atspi_collection_get_matches(collection.object, rule.object,
                                                 ATSPI_Collection_SORT_ORDER_CANONICAL, most, TRUE,
                                                 calls.error());
  if (!calls.ok()) return calls.failure();
  if (matches == nullptr) return kAXErrorNoValue;
  for (guint i = 0; i < matches->len; ++i) {
    AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
    if (match != nullptr) found.push_back(match);
  }
  g_array_free(matches, TRUE);
  return found.empty() ? kAXErrorNoValue : kAXErrorSuccess;
}

AXError findFirst(Calls& calls, AtspiAccessible* root, std::optional<AtspiStateType> state,
                  std::optional<AtspiRole> role, AtspiAccessible*& found) {
  found = nullptr;
  std::vector<AtspiAccessible*> matches;
  AXError result = findMatches(calls, root, state, role, 1, matches);
  if (result != kAXErrorSuccess) return result;
  found = matches.front();
  for (size_t i = 1; i < matches.size(); ++i) g_object_unref(matches[i]);
  return kAXErrorSuccess;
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
  AXError failure = kAXErrorSuccess;
  Unref<AtspiAction> action(
      interfaceOf(calls, accessible, atspi_accessible_get_action_iface, failure));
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

}  // namespace wistrel::atspi
