#include "selection/selection_search.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "access/element_access.h"
#include "access/unicode.h"
#include "selection/unicode_text.h"

namespace wistrel {

using platform::AXElement;
using platform::Point;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Sums held at the ends of the 64-bit range instead of wrapping.
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

}  // namespace

std::optional<SelectionHit> selectionHit(State& state, const AXElement& element) {
  if (isSecure(state, element)) return std::nullopt;
  std::optional<std::string> text = attrString(state, element, "AXSelectedText");
  if (!text || trimWhitespaceAndNewlines(*text).empty()) return std::nullopt;
  SelectionHit hit;
  hit.role = attrString(state, element, "AXRole").value_or("");
  hit.pid = elementPid(state, element);
  hit.range = selectedTextRange(state, element);
  hit.element = element;
  hit.text = std::move(*text);
  hit.editable = isEditableRole(hit.role);
  return hit;
}

std::optional<SelectionHit> findSelection(State& state, Point near) {
  if (auto focused = copyFocusedElement(state)) {
    if (auto hit = selectionHit(state, focused->element)) return hit;
  }
  std::optional<AXElement> current = elementAt(state, near);
  if (!current) return std::nullopt;
  for (int64_t tested = 0; tested < state.maxAncestorHops; ++tested) {
    if (auto hit = selectionHit(state, *current)) return hit;
    current = parentOf(state, *current);
    if (!current) return std::nullopt;
  }
  return std::nullopt;
}

void enableManualAccessibility(State& state, int32_t pid) {
  AXElement app = state.platform.ax.createApplication(pid);
  state.platform.ax.setAttributeValue(app, "AXManualAccessibility", platform::Value{true});
}

std::string selectionContext(State& state, const SelectionHit& hit) {
  std::optional<std::string> value = attrString(state, hit.element, "AXValue");
  if (!value || value->empty()) return "";
  const std::vector<size_t> starts = graphemeBoundaries(*value);  // one pass; ends with the size
  const int64_t count = static_cast<int64_t>(starts.size()) - 1;
  const int64_t limit = state.selectionContextLimit;
  int64_t lo = 0;
  int64_t hi = std::clamp<int64_t>(limit, 0, count);
  if (hit.range) {
    const int64_t half = limit / 2;
    const int64_t start = hit.range->location;
    lo = std::max<int64_t>(saturatingAdd(std::min(count, start), -half), 0);
    hi = std::min(saturatingAdd(saturatingAdd(start, hit.range->length), half), count);
  }
  if (lo >= hi) return "";
  return value->substr(starts[lo], starts[hi] - starts[lo]);
}

}  // namespace wistrel
