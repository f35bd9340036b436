// The search for the focused object by walking an application's tree, for toolkits that cannot
// find it in one call.
#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/roles.h"

namespace wistrel::atspi {

namespace {

// Bounds of the walk for the focused object: objects visited, depth, children read per object.
constexpr int kFocusWalkObjects = 2000;
constexpr int kFocusWalkDepth = 64;
constexpr gint kFocusWalkChildren = 256;

}  // namespace

AXError Accessibility::walkForFocus(Calls& calls, AtspiAccessible* root, AtspiAccessible*& found) {
  found = nullptr;
  AXError failure = kAXErrorSuccess;
  auto windows = childrenOf(calls, root, failure);
  if (failure != kAXErrorSuccess) return failure;
  // The active window, or every showing one while none says it is active.
  struct Step {
    AtspiAccessible* accessible;  // owned
    int depth;
  };
  std::vector<Step> pending;
  for (AtspiAccessible* window : windows) {
    if (hasState(calls, window, ATSPI_STATE_ACTIVE)) {
      pending.push_back({ref(window), 0});
      break;
    }
  }
  for (AtspiAccessible* window : windows) {
    if (pending.empty() && hasState(calls, window, ATSPI_STATE_SHOWING)) {
      pending.push_back({ref(window), 0});
    }
  }
  for (auto* window : windows) g_object_unref(window);

  AtspiAccessible* best = nullptr;  // owned
  int bestDepth = -1;
  bool bestHasText = false;
  int visited = 0;
  AXError stopped = kAXErrorSuccess;
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    Unref<AtspiAccessible> current(step.accessible);
    if (stopped != kAXErrorSuccess || ++visited > kFocusWalkObjects) continue;
    uint64_t bits = 0;
    if (AXError result = states(calls, current.object, bits); result != kAXErrorSuccess) {
      // An application that stopped answering ends the walk; an object gone meanwhile is skipped.
      if (result == kAXErrorCannotComplete) stopped = result;
      continue;
    }
    auto has = [&](AtspiStateType state) {
      return (bits & (uint64_t{1} << static_cast<unsigned>(state))) != 0;
    };
    // GTK 4 says showing only of windows, and visible of what it shows in them.
    if (step.depth > 0 && !has(ATSPI_STATE_SHOWING) && !has(ATSPI_STATE_VISIBLE)) continue;
    if (has(ATSPI_STATE_FOCUSED) && !has(ATSPI_STATE_DEFUNCT)) {
      Unref<AtspiText> text(atspi_accessible_get_text_iface(current.object));
      bool hasText = static_cast<bool>(text);
      if (best == nullptr || (hasText && !bestHasText) ||
          (hasText == bestHasText && step.depth > bestDepth)) {
        if (best != nullptr) g_object_unref(best);
        best = ref(current.object);
        bestDepth = step.depth;
        bestHasText = hasText;
      }
    }
    // A list or table that makes its rows on demand is not walked: its rows take no text focus
    // the helper writes to, and there may be very many.
    if (has(ATSPI_STATE_MANAGES_DESCENDANTS) || step.depth >= kFocusWalkDepth) continue;
    gint count = atspi_accessible_get_child_count(current.object, calls.error());
    if (!calls.ok()) {
      if (calls.failure() == kAXErrorCannotComplete) stopped = kAXErrorCannotComplete;
      continue;
    }
    // Last child first, so that the stack hands out the first child first.
    for (gint i = std::min(count, kFocusWalkChildren) - 1; i >= 0; --i) {
      AtspiAccessible* child =
          atspi_accessible_get_child_at_index(current.object, i, calls.error());
      if (!calls.ok()) {
        if (calls.failure() == kAXErrorCannotComplete) stopped = kAXErrorCannotComplete;
        break;
      }
      if (child != nullptr) pending.push_back({child, step.depth + 1});
    }
  }
  if (best == nullptr) return stopped != kAXErrorSuccess ? stopped : kAXErrorNoValue;
  found = best;
  return kAXErrorSuccess;
}

AtspiAccessible* Accessibility::deepestWithText(Calls& calls,
                                                std::vector<AtspiAccessible*> candidates) {
  std::vector<AtspiAccessible*> withText;
  for (AtspiAccessible* candidate : candidates) {
    Unref<AtspiText> text(atspi_accessible_get_text_iface(candidate));
    if (text) withText.push_back(candidate);
  }
  const std::vector<AtspiAccessible*>& pool = withText.empty() ? candidates : withText;
  AtspiAccessible* best = pool.front();
  if (pool.size() > 1) {
    // Rare (a container claims the focus with text of its own): depth by the parents.
    int bestDepth = -1;
    for (AtspiAccessible* candidate : pool) {
      int depth = 0;
      AtspiAccessible* current = ref(candidate);
      while (depth < kFocusWalkDepth) {
        AtspiAccessible* parent = atspi_accessible_get_parent(current, calls.error());
        if (!calls.ok() || parent == nullptr) break;
        g_object_unref(current);
        current = parent;
        ++depth;
      }
      g_object_unref(current);
      if (depth > bestDepth) {
        best = candidate;
        bestDepth = depth;
      }
    }
  }
  ref(best);
  for (AtspiAccessible* candidate : candidates) g_object_unref(candidate);
  return best;
}

}  // namespace wistrel::atspi
