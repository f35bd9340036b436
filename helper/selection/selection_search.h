// Finding a text selection near a point, and the text around it.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "selection/selection_hit.h"

namespace wistrel {

// The selection `element` holds, or none: a secure field never counts, nor does selected text
// that is empty or only whitespace and newlines.
std::optional<SelectionHit> selectionHit(platform::Accessibility& ax,
                                         const platform::AXElement& element);

// The frontmost application's focused element first, wherever `near` is; then the element at
// `near` (top-left space) and its ancestors, `maxHops` elements tested in all.
std::optional<SelectionHit> findSelection(platform::Platform& platform, platform::Point near,
                                          int64_t maxHops);

// Asks the application to build its accessibility elements; the outcome is ignored.
void enableManualAccessibility(platform::Accessibility& ax, int32_t pid);

// The element's value around the selection, counted in extended grapheme clusters: with a range,
// half of `limit` on each side of it; without one, the first `limit` clusters. The range's numbers
// are taken as cluster indexes. "" when the value cannot be read or is empty. Linear in the value's
// length.
std::string selectionContext(platform::Accessibility& ax, const SelectionHit& hit, int64_t limit);

}  // namespace wistrel
