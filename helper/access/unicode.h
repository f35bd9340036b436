// Unicode operations on UTF-8 text as elements report it: user-perceived characters (extended
// grapheme clusters), the whitespace-and-newline set, case mapping and canonical equivalence.
// Where text is not valid UTF-8, every byte that does not start a valid sequence counts as one
// character of its own, is never whitespace and has no case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wistrel {

// Tab, U+000A to U+000D, U+0085 and the separators (general category Z).
bool isWhitespaceOrNewline(int32_t codePoint);

// `text` without the whitespace and newline characters at both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Case mapping one code point at a time. None when `text` is not valid UTF-8.
std::optional<std::string> upperCased(std::string_view text);
std::optional<std::string> lowerCased(std::string_view text);

// Walks UTF-8 text one extended grapheme cluster at a time, front to back, so that a caller can
// stop as soon as it has what it needs.
class GraphemeWalker {
 public:
  explicit GraphemeWalker(std::string_view text) : text_(text) {}
  // Moves past the next cluster; false when the text is used up.
  bool next();
  // Byte offset of the end of the clusters walked so far.
  size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int32_t breakState_ = 0;
};

// The number of extended grapheme clusters in `text`.
int64_t graphemeCount(std::string_view text);

// Where the UTF-16 range [location, location + length) lies in UTF-8 `text`: its first and
// past-the-end byte offsets. None when the range is negative, reaches past the text or splits a
// character that takes two UTF-16 units. A byte that starts no valid sequence counts one unit.
std::optional<std::pair<size_t, size_t>> utf16RangeBytes(std::string_view text, int64_t location,
                                                         int64_t length);

// True when the texts are canonically equivalent (equal after canonical decomposition).
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace wistrel
