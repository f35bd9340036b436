// A summary of the focused text field: its application, role, place, size, text length and
// selection. Holds no text of the field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace wistrel {

struct FocusSnapshot {
  std::string bundleId;                // "" when the application has none
  std::string role;                    // one of the four editable roles
  int64_t x = 0, y = 0, w = 0, h = 0;  // element frame, rounded points, top-left space
  int64_t valueLen = 0;                // extended grapheme clusters of the value
  bool hasSelection = false;
  int64_t selX = 0, selY = 0, selW = 0, selH = 0;  // selection bounds; 0 without a selection
};

// Field by field; the texts compare by canonical equivalence, the rest exactly.
bool operator==(const FocusSnapshot& a, const FocusSnapshot& b);

// The snapshot of the focused text field, or none when the focus is not in one of the four
// editable roles, is in a secure or search field, or its frame cannot be read or has no integer
// form.
std::optional<FocusSnapshot> currentFocusSnapshot(platform::Platform& platform);

// The last field text counted and its length in grapheme clusters: a long text that did not
// change is compared, not counted again.
struct GraphemeMemo {
  std::string value;
  int64_t graphemes = 0;
};

// The same read, given up as soon as a read ends after `deadline` (loop time, seconds): then
// `complete` is false and no snapshot is given. With `memo`, an unchanged text keeps its count.
struct FocusRead {
  std::optional<FocusSnapshot> snapshot;
  bool complete = true;
};
FocusRead readFocusSnapshot(platform::Platform& platform, double deadline,
                            GraphemeMemo* memo = nullptr);

}  // namespace wistrel
