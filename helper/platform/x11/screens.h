// Monitors from XRandR and the pointer. The helper's accessibility space is the root window's
// (top-left origin, y downward), so the frames it gets in the event-system space are the root's
// flipped by the height of the primary monitor, and the pointer the same way: the helper's
// conversion back gives root coordinates exactly, on any arrangement of monitors.
#pragma once

#include "platform/platform.h"
#include "platform/x11/connection.h"

namespace wistrel::x11 {

class Screens : public platform::Screens {
 public:
  explicit Screens(Connection& connection) : connection_(connection) {}
  std::vector<platform::Rect> frames() override;
  // The pointer in the event-system space.
  platform::Point pointer();

 private:
  Connection& connection_;
};

}  // namespace wistrel::x11
