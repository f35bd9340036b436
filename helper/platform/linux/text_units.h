// Text offsets between the two units in play: the accessibility bus counts characters (code
// points) of UTF-8 text, the helper counts UTF-16 code units. Offsets past the end of the text
// keep their distance past it, so the application clamps them as it would its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wistrel::linuxdesk {

// The UTF-16 offset of character offset `chars` in `utf8`. Negative offsets are 0.
int64_t utf16FromChars(std::string_view utf8, int64_t chars);

// The character offset of UTF-16 offset `units` in `utf8`. An offset that falls between the two
// halves of a surrogate pair goes to the character's start, or with `roundUp` to its end.
int64_t charsFromUtf16(std::string_view utf8, int64_t units, bool roundUp = false);

// The length of `utf8` in UTF-16 code units.
int64_t utf16Length(std::string_view utf8);

// Where character offset `chars` starts in `utf8`, in bytes (the text's size past its end).
size_t byteOfChar(std::string_view utf8, int64_t chars);

// Appends code point `c` as UTF-8.
void appendUtf8(std::string& out, char32_t c);
inline std::string utf8Of(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

}  // namespace wistrel::linuxdesk
