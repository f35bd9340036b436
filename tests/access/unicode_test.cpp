#include "access/unicode.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace wistrel {
namespace {

// Where each cluster ends, asking utf8proc about every pair of code points: the reference the
// walker's shortcuts are checked against.
std::vector<size_t> clusterStarts(std::string_view text) {
  std::vector<size_t> cuts{0};
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0;
  utf8proc_int32_t previous = -1, state = 0;
  while (pos < size) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
    if (n <= 0) {
      if (pos > 0) cuts.push_back(static_cast<size_t>(pos));
      previous = -1;
      state = 0;
      ++pos;
      continue;
    }
    if (previous >= 0 ? utf8proc_grapheme_break_stateful(previous, cp, &state) : pos > 0) {
      cuts.push_back(static_cast<size_t>(pos));
    }
    previous = cp;
    pos += n;
  }
  if (text.size() > 0) cuts.push_back(text.size());
  return cuts;
}

// The walker takes shortcuts between ASCII characters; it must cut exactly where a walk that
// asks about every pair cuts.
TEST(GraphemeWalker, CutsWhereEveryPairIsAsked) {
  const std::vector<std::string> pieces = {
      "a",      "Z",          " ",          "\r",         "\n",     "\t",     "\u0301",
      "\u200D", "\U0001F468", "\U0001F3FD", "\U0001F1EB", "\u1100", "\u1161", "\u11A8",
      "\u0E33", "\u0600",     "\xFF",       "\xCC",       "e"};
  std::mt19937 random(42);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = random() % 12; n > 0; --n) text += pieces[random() % pieces.size()];
    std::vector<size_t> cuts{0};
    for (GraphemeWalker walker(text); walker.next();) cuts.push_back(walker.offset());
    EXPECT_EQ(cuts, clusterStarts(text)) << ::testing::PrintToString(text);
  }
}

TEST(WhitespaceTrimming, TheWhitespaceAndNewlineSet) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"spaces and a newline", "   \n", ""},
      {"tab, LF, VT, FF, CR", "\t\n\v\f\r", ""},
      {"next line", "\u0085", ""},
      {"no-break space", "\u00A0", ""},
      {"ideographic space", "\u3000", ""},
      {"em space", "\u2003", ""},
      {"line separator", "\u2028", ""},
      {"paragraph separator", "\u2029", ""},
      {"narrow no-break space", "\u202F", ""},
      {"ogham space mark", "\u1680", ""},
      {"both ends", " \t\u00A0hello world\u2029\n", "hello world"},
      {"inner whitespace stays", "a \u00A0\n b", "a \u00A0\n b"},
      // Not in the set.
      {"zero width space (format)", "\u200B", "\u200B"},
      {"byte order mark (format)", "\uFEFF", "\uFEFF"},
      {"information separator", "\x1F", "\x1F"},
      {"NUL", std::string(1, '\0'), std::string(1, '\0')},
      {"mongolian vowel separator (format)", " \u180E ", "\u180E"},
      {"a stray byte is text", " \xFF ", "\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.trimmed) << c.name;
  }
}

// UTF-16 ranges of accessibility text located in its UTF-8 bytes, for comparing what an element
// holds at a reported range.
TEST(Utf16Ranges, LocatedInBytesOrRefused) {
  const std::string text =
      "a\u00e9\U0001F600b\xFF"
      "c";  // units: a 0, é 1, 😀 2-3, b 4, ÿ 5, c 6
  struct Case {
    const char* name;
    int64_t location, length;
    std::optional<std::pair<size_t, size_t>> bytes;
  };
  const Case cases[] = {
      {"empty at the start", 0, 0, std::pair<size_t, size_t>{0, 0}},
      {"a two-byte character is one unit", 1, 1, std::pair<size_t, size_t>{1, 3}},
      {"an emoji is two units", 2, 2, std::pair<size_t, size_t>{3, 7}},
      {"after the emoji", 4, 1, std::pair<size_t, size_t>{7, 8}},
      {"a stray byte is one unit", 5, 2, std::pair<size_t, size_t>{8, 10}},
      {"empty at the end", 7, 0, std::pair<size_t, size_t>{10, 10}},
      {"the whole text", 0, 7, std::pair<size_t, size_t>{0, 10}},
      {"starts inside the emoji", 3, 1, std::nullopt},
      {"ends inside the emoji", 1, 2, std::nullopt},
      {"a caret inside the emoji", 3, 0, std::nullopt},
      {"past the end", 6, 2, std::nullopt},
      {"starts past the end", 8, 0, std::nullopt},
      {"negative start", -1, 1, std::nullopt},
      {"negative length", 1, -1, std::nullopt},
      {"end overflows", 1, INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16RangeBytes(text, c.location, c.length), c.bytes) << c.name;
  }
  EXPECT_EQ(utf16RangeBytes("", 0, 0), (std::pair<size_t, size_t>{0, 0}));
}

}  // namespace
}  // namespace wistrel
