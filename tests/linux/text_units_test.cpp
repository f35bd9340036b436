// Offsets between the accessibility bus's characters and the helper's UTF-16 units.
#include "platform/linux/text_units.h"

#include <gtest/gtest.h>

#include <string>

namespace wistrel::linuxdesk {
namespace {

// "a😀bé" with a decomposed e + U+0301 at the end: characters a, 😀, b, e, ◌́.
const std::string kText =
    "a\xF0\x9F\x98\x80"
    "be\xCC\x81";

struct Offset {
  const char* name;
  std::string text;
  int64_t chars;
  int64_t units;
};

TEST(TextUnits, CharacterOffsetsBecomeUtf16Offsets) {
  const Offset cases[] = {
      {"start", kText, 0, 0},
      {"before the emoji", kText, 1, 1},
      {"after the emoji: two units", kText, 2, 3},
      {"after b", kText, 3, 4},
      {"a combining accent is a character of its own", kText, 5, 6},
      {"one past the end keeps its distance", kText, 6, 7},
      {"far past the end", kText, 20, 21},
      {"negative is the start", kText, -3, 0},
      {"precomposed accents are one unit", "d\xC3\xA9j\xC3\xA0", 4, 4},
      {"two emoji", "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D", 2, 4},
      {"empty text", "", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16FromChars(c.text, c.chars), c.units) << c.name;
  }
}

TEST(TextUnits, Utf16OffsetsBecomeCharacterOffsets) {
  const Offset cases[] = {
      {"start", kText, 0, 0},
      {"before the emoji", kText, 1, 1},
      {"after the emoji", kText, 2, 3},
      {"after b", kText, 3, 4},
      {"before the combining accent", kText, 4, 5},
      {"at the end", kText, 5, 6},
      {"past the end keeps its distance", kText, 7, 8},
      {"negative is the start", kText, 0, -1},
      {"empty text", "", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charsFromUtf16(c.text, c.units), c.chars) << c.name;
    // Offsets on character boundaries go back and forth unchanged.
    if (c.units >= 0) {
      EXPECT_EQ(utf16FromChars(c.text, c.chars), c.units) << c.name;
    }
  }
}

TEST(TextUnits, AnOffsetBetweenSurrogateHalvesGoesToTheCharactersStartOrEnd) {
  // Unit 2 lies between the two halves of 😀 (units 1 and 2).
  EXPECT_EQ(charsFromUtf16(kText, 2), 1);
  EXPECT_EQ(charsFromUtf16(kText, 2, /*roundUp=*/true), 2);
  // A range that covers only a half still covers the character, from either end.
  EXPECT_EQ(charsFromUtf16(kText, 1, true), 1);
  EXPECT_EQ(charsFromUtf16(kText, 3, true), 2);
}

TEST(TextUnits, LengthsAndByteOffsets) {
  EXPECT_EQ(utf16Length(kText), 6);
  EXPECT_EQ(utf16Length(""), 0);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 4);
  EXPECT_EQ(byteOfChar(kText, 0), 0u);
  EXPECT_EQ(byteOfChar(kText, 1), 1u);
  EXPECT_EQ(byteOfChar(kText, 2), 5u);
  EXPECT_EQ(byteOfChar(kText, 4), 7u);
  EXPECT_EQ(byteOfChar(kText, 5), kText.size());
  EXPECT_EQ(byteOfChar(kText, 99), kText.size());
}

TEST(TextUnits, TruncatedOrStrayBytesNeverReadPastTheText) {
  // A lead byte of a four-byte sequence at the very end, and a stray continuation byte.
  const std::string broken =
      "a\x80"
      "b\xF0";
  EXPECT_EQ(utf16Length(broken), 5);
  EXPECT_EQ(byteOfChar(broken, 10), broken.size());
  EXPECT_EQ(charsFromUtf16(broken, 99), 4 + (99 - 5));
}

}  // namespace
}  // namespace wistrel::linuxdesk
