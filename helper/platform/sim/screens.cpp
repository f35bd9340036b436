// platform::Screens over the simulated desktop.
#include "platform/sim/desktop.h"

namespace wistrel::sim {

std::vector<Rect> Desktop::frames() {
  count("frames");
  return screens_;
}

}  // namespace wistrel::sim
