#include "access/unicode.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace wistrel {

namespace {

// The code point that starts at `pos`, with its length in bytes; -1 and length 1 for a byte
// that does not start a valid sequence.
int32_t decodeAt(std::string_view text, size_t pos, size_t& length) {
  utf8proc_int32_t codePoint = -1;
  utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                       static_cast<utf8proc_ssize_t>(text.size() - pos), &codePoint);
  if (n <= 0) {
    length = 1;
    return -1;
  }
  length = static_cast<size_t>(n);
  return codePoint;
}

std::optional<std::string> mapCase(std::string_view text,
                                   utf8proc_int32_t (*map)(utf8proc_int32_t)) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t length;
    int32_t codePoint = decodeAt(text, pos, length);
    if (codePoint < 0) return std::nullopt;
    utf8proc_uint8_t bytes[4];
    utf8proc_ssize_t n = utf8proc_encode_char(map(codePoint), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    pos += length;
  }
  return out;
}

std::string decomposed(std::string_view text) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  if (n < 0) return std::string(text);  // not UTF-8: compare as bytes
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

}  // namespace

bool isWhitespaceOrNewline(int32_t codePoint) {
  if (codePoint == 0x09 || (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85) {
    return true;
  }
  if (codePoint < 0 || codePoint > 0x10FFFF) return false;
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  size_t first = std::string_view::npos;
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t length;
    int32_t codePoint = decodeAt(text, pos, length);
    if (!isWhitespaceOrNewline(codePoint)) {
      if (first == std::string_view::npos) first = pos;
      end = pos + length;
    }
    pos += length;
  }
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, end - first);
}

std::optional<std::string> upperCased(std::string_view text) {
  return mapCase(text, utf8proc_toupper);
}

std::optional<std::string> lowerCased(std::string_view text) {
  return mapCase(text, utf8proc_tolower);
}

bool GraphemeWalker::next() {
  if (pos_ >= text_.size()) return false;
  // Two ASCII characters always have a boundary between them, but for CR LF; and the break state
  // may start afresh at any boundary.
  const auto ascii = [this](size_t at) { return static_cast<unsigned char>(text_[at]) < 0x80; };
  if (ascii(pos_) && text_[pos_] != '\r' && (pos_ + 1 == text_.size() || ascii(pos_ + 1))) {
    ++pos_;
    breakState_ = 0;
    return true;
  }
  size_t length;
  int32_t codePoint = decodeAt(text_, pos_, length);
  pos_ += length;
  if (codePoint < 0) {  // a stray byte stands alone
    breakState_ = 0;
    return true;
  }
  while (pos_ < text_.size()) {
    int32_t following = decodeAt(text_, pos_, length);
    if (following < 0) break;
    // The break state has to see every pair in order, the pair across a boundary included: the
    // next call starts from `following` with the state this call left.
    if (utf8proc_grapheme_break_stateful(codePoint, following, &breakState_)) break;
    codePoint = following;
    pos_ += length;
  }
  return true;
}

int64_t graphemeCount(std::string_view text) {
  int64_t count = 0;
  for (GraphemeWalker walker(text); walker.next();) ++count;
  return count;
}

std::optional<std::pair<size_t, size_t>> utf16RangeBytes(std::string_view text, int64_t location,
                                                         int64_t length) {
  int64_t end = 0;
  if (location < 0 || length < 0 || __builtin_add_overflow(location, length, &end)) {
    return std::nullopt;
  }
  std::optional<size_t> from;
  int64_t units = 0;
  for (size_t pos = 0;;) {
    if (units == location) from = pos;
    if (units == end) {
      if (!from) return std::nullopt;  // the start fell inside a pair
      return std::pair{*from, pos};
    }
    if (units > end || pos >= text.size()) return std::nullopt;
    size_t bytes = 0;
    int32_t codePoint = decodeAt(text, pos, bytes);
    pos += bytes;
    units += codePoint > 0xFFFF ? 2 : 1;
  }
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return decomposed(a) == decomposed(b);
}

}  // namespace wistrel
