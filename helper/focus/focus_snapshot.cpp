#include "focus/focus_snapshot.h"

#include <limits>

#include "access/element_access.h"
#include "access/rounding.h"
#include "access/unicode.h"

namespace wistrel {

bool operator==(const FocusSnapshot& a, const FocusSnapshot& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.valueLen == b.valueLen &&
         a.hasSelection == b.hasSelection && a.selX == b.selX && a.selY == b.selY &&
         a.selW == b.selW && a.selH == b.selH && canonicallyEqual(a.bundleId, b.bundleId) &&
         canonicallyEqual(a.role, b.role);
}

FocusRead readFocusSnapshot(platform::Platform& platform, double deadline, GraphemeMemo* memo) {
  platform::Loop& loop = platform.loop;
  auto late = [&] { return loop.now() > deadline; };
  const FocusRead unfinished{std::nullopt, false};
  auto focused = copyFocusedElement(platform);
  if (late()) return unfinished;
  if (!focused) return {};
  const AXElement& element = focused->element;

  std::string role = attrString(platform.ax, element, "AXRole").value_or("");
  if (late()) return unfinished;
  if (!isEditableRole(role)) return {};
  std::string subrole = attrString(platform.ax, element, "AXSubrole").value_or("");
  if (late()) return unfinished;
  if (subrole == "AXSecureTextField" || subrole == "AXSearchField") return {};

  auto position = axPosition(platform.ax, element);
  if (late()) return unfinished;
  if (!position) return {};
  auto size = axSize(platform.ax, element);
  if (late()) return unfinished;
  if (!size) return {};
  auto frame = roundedRect(Rect{*position, *size});
  if (!frame) return {};

  std::string value = attrString(platform.ax, element, "AXValue").value_or("");
  if (late()) return unfinished;

  FocusSnapshot snapshot;
  auto range = selectedTextRange(platform.ax, element);
  if (late()) return unfinished;
  if (range && range->length >= 1) {
    auto bounds = boundsForRange(platform.ax, element, range->location, range->length);
    if (late()) return unfinished;
    if (bounds) {
      // Bounds without an integer form count as no selection.
      if (auto sel = roundedRect(*bounds)) {
        snapshot.hasSelection = true;
        snapshot.selX = (*sel)[0];
        snapshot.selY = (*sel)[1];
        snapshot.selW = (*sel)[2];
        snapshot.selH = (*sel)[3];
      }
    }
  }

  snapshot.bundleId = focused->app.bundleId.value_or("");
  snapshot.role = role;
  snapshot.x = (*frame)[0];
  snapshot.y = (*frame)[1];
  snapshot.w = (*frame)[2];
  snapshot.h = (*frame)[3];
  if (!memo) {
    snapshot.valueLen = graphemeCount(value);
  } else {
    if (value != memo->value) {
      memo->graphemes = graphemeCount(value);
      memo->value = std::move(value);
    }
    snapshot.valueLen = memo->graphemes;
  }
  return {snapshot, true};
}

std::optional<FocusSnapshot> currentFocusSnapshot(platform::Platform& platform) {
  return readFocusSnapshot(platform, std::numeric_limits<double>::infinity()).snapshot;
}

}  // namespace wistrel
