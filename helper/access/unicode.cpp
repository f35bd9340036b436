#include "access/unicode.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace wistrel {

namespace {

// Walks the clusters of `text`, calling `onStart(offset)` where each one begins.
template <class F>
void forEachCluster(std::string_view text, F&& onStart) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  while (pos < size) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
    if (n <= 0) {  // not UTF-8: this byte stands alone
      onStart(static_cast<size_t>(pos));
      previous = -1;
      state = 0;
      ++pos;
      continue;
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state)) {
      onStart(static_cast<size_t>(pos));
    }
    previous = cp;
    pos += n;
  }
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

int64_t graphemeCount(std::string_view text) {
  int64_t count = 0;
  forEachCluster(text, [&](size_t) { ++count; });
  return count;
}

std::vector<size_t> graphemeBoundaries(std::string_view text) {
  std::vector<size_t> starts;
  forEachCluster(text, [&](size_t offset) { starts.push_back(offset); });
  starts.push_back(text.size());
  return starts;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return decomposed(a) == decomposed(b);
}

}  // namespace wistrel
