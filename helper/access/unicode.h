// Unicode operations on UTF-8 text: user-perceived characters (extended grapheme clusters) and
// canonical equivalence. Bytes that are not UTF-8 count as one character each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wistrel {

// The number of extended grapheme clusters in `text`.
int64_t graphemeCount(std::string_view text);

// The byte offset where each grapheme cluster starts, followed by text.size().
std::vector<size_t> graphemeBoundaries(std::string_view text);

// True when the texts are canonically equivalent (equal after canonical decomposition).
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace wistrel
