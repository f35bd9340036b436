#include "platform/linux/text_units.h"

#include <utf8proc.h>

namespace wistrel::linuxdesk {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

int64_t utf16FromChars(std::string_view utf8, int64_t chars) {
  if (chars <= 0) return 0;
  int64_t units = 0;
  int64_t seen = 0;
  size_t i = 0;
  while (i < utf8.size() && seen < chars) {
    size_t length = sequenceLength(static_cast<unsigned char>(utf8[i]));
    units += length == 4 ? 2 : 1;
    i += length;
    ++seen;
  }
  return units + (chars - seen);
}

int64_t charsFromUtf16(std::string_view utf8, int64_t units, bool roundUp) {
  if (units <= 0) return 0;
  int64_t seen = 0;
  int64_t chars = 0;
  size_t i = 0;
  while (i < utf8.size() && seen < units) {
    size_t length = sequenceLength(static_cast<unsigned char>(utf8[i]));
    int64_t width = length == 4 ? 2 : 1;
    if (seen + width > units) return roundUp ? chars + 1 : chars;  // inside a surrogate pair
    seen += width;
    i += length;
    ++chars;
  }
  return chars + (units - seen);
}

int64_t utf16Length(std::string_view utf8) {
  int64_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    size_t length = sequenceLength(static_cast<unsigned char>(utf8[i]));
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

size_t byteOfChar(std::string_view utf8, int64_t chars) {
  size_t i = 0;
  for (int64_t seen = 0; i < utf8.size() && seen < chars; ++seen) {
    i += sequenceLength(static_cast<unsigned char>(utf8[i]));
  }
  return i < utf8.size() ? i : utf8.size();
}

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t bytes[4];
  utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

}  // namespace wistrel::linuxdesk
