// Whole points for the host: every coordinate and size is rounded to the nearest integer, halves
// away from zero. A value that is not finite or does not fit signed 64 bits has no integer form.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace wistrel {

inline std::optional<int64_t> roundedPoints(double value) {
  double r = std::round(value);  // halves away from zero
  if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(r);
}

}  // namespace wistrel
