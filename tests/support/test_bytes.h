// Bytes as the test programs pass them on their command lines: in hexadecimal, and the test
// pattern a peer program offers when asked for @SIZE bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wistrel::testing {

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The test pattern of the peer programs (clip_peer.c computes the same bytes).
inline std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + 11) & 0xff);
  return bytes;
}

}  // namespace wistrel::testing
