// Click counts, which X does not report: a press close enough in time and place to the one before
// is its second click, and a press soon and close enough after a double click's first press its
// third, the way GTK counts them, so the helper and the applications agree on what a gesture was.
#pragma once

#include <cstdint>
#include <string_view>

namespace wistrel::x11 {

// The desktop's double-click time (milliseconds) and distance (pixels, on each axis).
struct ClickSettings {
  uint32_t timeMs = 400;
  int distance = 5;
  bool operator==(const ClickSettings&) const = default;
};

// The settings in the bytes of an XSETTINGS property (Net/DoubleClickTime and
// Net/DoubleClickDistance); what is absent, malformed or out of range keeps `defaults`.
ClickSettings parseClickSettings(std::string_view property, ClickSettings defaults = {});

class ClickCounter {
 public:
  // A press of the button at the server's time `timeMs`, at (x, y) on the screen: its click
  // count. A double click is a second press less than the double-click time after the first and
  // within the distance of it; a triple click a third press less than twice that time after the
  // first press of a double click and within the distance of it. After a triple click the count
  // starts again.
  int64_t press(uint32_t timeMs, int x, int y, const ClickSettings& settings);
  void reset() { count_ = 0; }

 private:
  int64_t count_ = 0;
  uint32_t first_ = 0;  // the series' first press
  int firstX_ = 0;
  int firstY_ = 0;
  uint32_t last_ = 0;
  int lastX_ = 0;
  int lastY_ = 0;
};

}  // namespace wistrel::x11
