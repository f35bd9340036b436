// Frames the bytes of standard input into command lines. Only 0x0A ends a line; a 0x0D before it
// stays part of the line. Empty lines and lines that are not well-formed UTF-8 are dropped.
// Framing is linear: each byte is scanned once, and a finished line is moved out, not copied,
// when it fills the buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace wistrel {

struct LineReader {
  std::string inputBuffer;  // bytes of the line not yet ended
  size_t scanned = 0;       // bytes of inputBuffer already known to hold no 0x0A
};

// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isWellFormedUtf8(std::string_view bytes);

// Appends `bytes` and hands every complete, accepted line (without its 0x0A) to `onLine`, in order.
void readInput(LineReader& reader, std::string_view bytes,
               const std::function<void(std::string&&)>& onLine);

}  // namespace wistrel
