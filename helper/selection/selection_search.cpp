#include "selection/selection_search.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "access/element_access.h"
#include "access/unicode.h"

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

std::optional<SelectionHit> selectionHit(platform::Accessibility& ax, const AXElement& element) {
  if (isSecure(ax, element)) return std::nullopt;
  std::optional<std::string> text = attrString(ax, element, "AXSelectedText");
  if (!text || trimWhitespaceAndNewlines(*text).empty()) return std::nullopt;
  SelectionHit hit;
  hit.role = attrString(ax, element, "AXRole").value_or("");
  hit.pid = elementPid(ax, element);
  hit.range = selectedTextRange(ax, element);
  hit.element = element;
  hit.text = std::move(*text);
  hit.subrole = attrString(ax, element, "AXSubrole").value_or("");
  hit.editable = isEditableText(ax, element, hit.role, hit.subrole);
  return hit;
}

std::optional<SelectionHit> findSelection(platform::Platform& platform, Point near,
                                          int64_t maxHops) {
  if (auto focused = copyFocusedElement(platform)) {
    if (auto hit = selectionHit(platform.ax, focused->element)) return hit;
  }
  std::optional<AXElement> current = elementAt(platform.ax, near);
  if (!current) return std::nullopt;
  for (int64_t tested = 0; tested < maxHops; ++tested) {
    if (auto hit = selectionHit(platform.ax, *current)) return hit;
    current = parentOf(platform.ax, *current);
    if (!current) return std::nullopt;
  }
  return std::nullopt;
}

void enableManualAccessibility(platform::Accessibility& ax, int32_t pid) {
  AXElement app = ax.createApplication(pid);
  ax.setAttributeValue(app, "AXManualAccessibility", platform::Value{true});
}

std::string selectionContext(platform::Accessibility& ax, const SelectionHit& hit, int64_t limit) {
  std::optional<std::string> value = attrString(ax, hit.element, "AXValue");
  if (!value || value->empty()) return "";
  GraphemeWalker walker(*value);
  if (!hit.range) {
    for (int64_t i = 0; i < limit && walker.next(); ++i) {
    }
    return value->substr(0, walker.offset());
  }

  // The window is [max(min(n, start) - half, 0), min(start + length + half, n)) in clusters, n
  // being the value's cluster count. One walk, which stops once both ends are known; the offsets
  // of the last half + 1 clusters are kept for a start past the end of the value.
  const int64_t half = limit / 2;
  const int64_t start = hit.range->location;
  const int64_t loWanted = std::max<int64_t>(saturatingAdd(start, -half), 0);
  const int64_t hiWanted = saturatingAdd(saturatingAdd(start, hit.range->length), half);
  const int64_t stopAt = std::max(start, hiWanted);
  std::vector<size_t> recent(static_cast<size_t>(std::max<int64_t>(half, 0)) + 1);
  auto slot = [&recent](int64_t index) {
    return recent[static_cast<uint64_t>(index) % recent.size()];
  };
  size_t loOffset = 0;
  size_t hiOffset = 0;
  int64_t i = 0;  // clusters walked; where the walk stops before stopAt, the cluster count
  for (size_t at = 0;; ++i) {  // recent[at] is cluster i's slot
    const size_t offset = walker.offset();
    recent[at] = offset;
    if (++at == recent.size()) at = 0;
    if (i == loWanted) loOffset = offset;
    if (i == hiWanted) hiOffset = offset;
    if (i >= stopAt || !walker.next()) break;
  }
  const int64_t lo = start <= i ? loWanted : std::max<int64_t>(i - half, 0);
  const int64_t hi = std::min(hiWanted, i);
  if (lo >= hi) return "";
  const size_t from = start <= i ? loOffset : slot(lo);
  const size_t to = hiWanted <= i ? hiOffset : slot(i);
  return value->substr(from, to - from);
}

}  // namespace wistrel
