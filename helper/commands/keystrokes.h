// Synthetic key strokes, posted to the HID event tap with no pause between events.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace wistrel {

inline constexpr uint16_t kVirtualKeyC = 8;
inline constexpr uint16_t kVirtualKeyV = 9;
inline constexpr uint16_t kVirtualKeyCommand = 55;

// Key-down then key-up of `keyCode`, both carrying exactly `flags`; no separate modifier events.
void postKey(State& state, uint16_t keyCode, uint64_t flags);

// Command down, V down, V up, Command up; the Command flag is set on the two V events only.
void postCmdV(State& state);

}  // namespace wistrel
