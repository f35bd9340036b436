#include "focus/focus_snapshot.h"

#include "access/element_access.h"
#include "access/rounding.h"
#include "access/unicode.h"
#include "core/state.h"

namespace wistrel {

bool operator==(const FocusSnapshot& a, const FocusSnapshot& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.valueLen == b.valueLen &&
         a.hasSelection == b.hasSelection && a.selX == b.selX && a.selY == b.selY &&
         a.selW == b.selW && a.selH == b.selH && canonicallyEqual(a.bundleId, b.bundleId) &&
         canonicallyEqual(a.role, b.role);
}

namespace {

struct Whole {
  int64_t x, y, w, h;
};

std::optional<Whole> wholeRect(Point origin, Size size) {
  auto x = roundedPoints(origin.x), y = roundedPoints(origin.y);
  auto w = roundedPoints(size.width), h = roundedPoints(size.height);
  if (!x || !y || !w || !h) return std::nullopt;
  return Whole{*x, *y, *w, *h};
}

}  // namespace

std::optional<FocusSnapshot> currentFocusSnapshot(State& state) {
  auto focused = copyFocusedElement(state);
  if (!focused) return std::nullopt;
  const AXElement& element = focused->element;

  std::string role = attrString(state, element, "AXRole").value_or("");
  if (!isEditableRole(role)) return std::nullopt;
  std::string subrole = attrString(state, element, "AXSubrole").value_or("");
  if (subrole == "AXSecureTextField" || subrole == "AXSearchField") return std::nullopt;

  auto position = axPosition(state, element);
  if (!position) return std::nullopt;
  auto size = axSize(state, element);
  if (!size) return std::nullopt;
  auto frame = wholeRect(*position, *size);
  if (!frame) return std::nullopt;

  std::string value = attrString(state, element, "AXValue").value_or("");

  FocusSnapshot snapshot;
  auto range = selectedTextRange(state, element);
  if (range && range->length >= 1) {
    auto bounds = boundsForRange(state, element, range->location, range->length);
    if (bounds) {
      // Bounds without an integer form count as no selection.
      if (auto sel = wholeRect(bounds->origin, bounds->size)) {
        snapshot.hasSelection = true;
        snapshot.selX = sel->x;
        snapshot.selY = sel->y;
        snapshot.selW = sel->w;
        snapshot.selH = sel->h;
      }
    }
  }

  snapshot.bundleId = focused->app.bundleId.value_or("");
  snapshot.role = role;
  snapshot.x = frame->x;
  snapshot.y = frame->y;
  snapshot.w = frame->w;
  snapshot.h = frame->h;
  snapshot.valueLen = graphemeCount(value);
  return snapshot;
}

}  // namespace wistrel
