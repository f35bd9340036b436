// A text selection found in one element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace wistrel {

struct SelectionHit {
  platform::AXElement element;
  int32_t pid = 0;                       // owner of the element; 0 when unknown
  std::string text;                      // as the element reported it, untrimmed, never blank
  std::optional<platform::Range> range;  // UTF-16 units, as reported
  std::string role;
  // Text the user can edit (editable role, "AXValue" settable, not a terminal): replace-selection
  // may write it through accessibility.
  bool editable = false;
  std::string subrole = "";  // none: ""
};

}  // namespace wistrel
