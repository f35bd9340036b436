// A window element with its frame as read when the record was made.
#pragma once

#include "platform/platform.h"

namespace wistrel {

struct PointerWindow {
  platform::AXElement window;
  platform::Rect frame;  // top-left space, points
};

}  // namespace wistrel
