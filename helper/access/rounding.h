// Whole points for the host: every coordinate and size is rounded to the nearest integer, halves
// away from zero. A value that is not finite or does not fit signed 64 bits has no integer form.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace wistrel {

inline std::optional<int64_t> roundedPoints(double value) {
  double r = std::round(value);  // halves away from zero
  if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(r);
}

// A rectangle's x, y, w and h in whole points, or none when one of them has no integer form.
inline std::optional<std::array<int64_t, 4>> roundedRect(const platform::Rect& r) {
  auto x = roundedPoints(r.origin.x);
  auto y = roundedPoints(r.origin.y);
  auto w = roundedPoints(r.size.width);
  auto h = roundedPoints(r.size.height);
  if (!x || !y || !w || !h) return std::nullopt;
  return std::array<int64_t, 4>{*x, *y, *w, *h};
}

}  // namespace wistrel
