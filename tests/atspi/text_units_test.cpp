// Offsets between the accessibility bus's characters and the helper's UTF-16 units.
#include "platform/atspi/text_units.h"

#include <gtest/gtest.h>

#include <string>

namespace wistrel::atspi {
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

TEST(TextUnits, EachToolkitsUnitsFromItsName) {
  using O = ToolkitUnits::Offsets;
  using L = ToolkitUnits::InsertLength;
  const struct {
    const char* name;
    ToolkitUnits units;
  } cases[] = {
      {"gtk", {O::Characters, L::Utf8Bytes}},   // GTK 3 through its bridge
      {"GTK", {O::Characters, L::Utf8Bytes}},   // GTK 4
      {"GAIL", {O::Characters, L::Utf8Bytes}},  // older GTK
      {"Qt", {O::Utf16, L::Utf16}},
      {"QT", {O::Utf16, L::Utf16}},
      {"VCL", {O::Utf16, L::Utf8Bytes}},
      {"LibreOffice", {O::Utf16, L::Utf8Bytes}},
      {"Chromium", {O::Characters, L::Utf8Bytes}},
      {"", {O::Characters, L::Utf8Bytes}},
  };
  for (const auto& c : cases) EXPECT_EQ(unitsOfToolkit(c.name), c.units) << c.name;
}

// Drawn with GTK 3, the office suite calls its toolkit "gtk" (version 3.24) and counts UTF-16
// units all the same: its application name tells it from GTK's own applications.
TEST(TextUnits, TheOfficeSuiteThroughGtkByItsApplicationName) {
  using O = ToolkitUnits::Offsets;
  using L = ToolkitUnits::InsertLength;
  const struct {
    const char* toolkit;
    const char* application;
    ToolkitUnits units;
  } cases[] = {
      {"gtk", "soffice", {O::Utf16, L::Utf8Bytes}},
      {"gtk", "LibreOffice", {O::Utf16, L::Utf8Bytes}},
      {"gtk", "gedit", {O::Characters, L::Utf8Bytes}},
      {"gtk", "", {O::Characters, L::Utf8Bytes}},
      {"Qt", "soffice", {O::Utf16, L::Utf16}},  // drawn with Qt: Qt's bridge takes the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unitsOfToolkit(c.toolkit, c.application), c.units) << c.toolkit << c.application;
  }
}

TEST(TextUnits, WhatEachToolkitAnnouncesOfItsText) {
  const struct {
    const char* name;
    const char* version;
    TextAnnouncements announces;
  } cases[] = {
      {"gtk", "3.24.38", {true, true}},   {"GTK", "4.8.3", {true, false}},
      {"Qt", "5.15.8", {true, false}},    {"Qt", "6.4.2", {false, false}},
      {"gtk", "", {false, false}},        {"", "3.24.38", {false, false}},
      {"gtk", "2.24.33", {false, false}},
  };
  for (const auto& c : cases) {
    auto got = toolkitAnnouncements(c.name, c.version);
    EXPECT_EQ(got, c.announces) << c.name << " " << c.version << ": text " << got.text
                                << ", selection " << got.selection;
  }
}

TEST(TextUnits, WhichToolkitsReportPositionsRelativeToTheWindow) {
  const struct {
    const char* name;
    const char* version;
    bool relative;
  } cases[] = {
      {"GTK", "4.8.3", true},  {"gtk", "4.12.0", true}, {"GTK", "3.24.38", false},
      {"gtk", "40.1", false},  {"GTK", "4", false},     {"Qt", "4.8.7", false},
      {"Qt", "5.15.8", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positionsRelativeToWindow(c.name, c.version), c.relative)
        << c.name << " " << c.version;
  }
}

// "a😀 beta": the helper's offset of "b" is 4 (😀 is two UTF-16 units), character 3, byte 6.
// Each toolkit's offsets must land on "beta", not one off after the emoji.
TEST(TextUnits, OffsetsAndLengthsInEachToolkitsUnits) {
  const std::string text = "a\xF0\x9F\x98\x80 beta";
  const std::string inserted = "\xF0\x9F\x91\x8D ok";  // 👍 ok: 2 chars + 1, 4 units, 7 bytes
  const struct {
    const char* toolkit;
    int64_t offsetOfB;  // the application's offset of "b"
    int64_t offsetOfEnd;
    int64_t insertedOffsets;  // how far the caret moves over `inserted`
    int64_t insertedLength;   // the length sent with `inserted`
  } cases[] = {
      {"gtk", 3, 7, 4, 7},
      {"Qt", 4, 8, 5, 5},
      {"VCL", 4, 8, 5, 7},
  };
  for (const auto& c : cases) {
    ToolkitUnits units = unitsOfToolkit(c.toolkit);
    EXPECT_EQ(applicationOffset(units, text, 4), c.offsetOfB) << c.toolkit;
    EXPECT_EQ(applicationOffset(units, text, 8), c.offsetOfEnd) << c.toolkit;
    EXPECT_EQ(helperOffset(units, text, c.offsetOfB), 4) << c.toolkit;
    EXPECT_EQ(helperOffset(units, text, c.offsetOfEnd), 8) << c.toolkit;
    EXPECT_EQ(text.substr(byteOfOffset(units, text, c.offsetOfB)), "beta") << c.toolkit;
    EXPECT_EQ(offsetLength(units, inserted), c.insertedOffsets) << c.toolkit;
    EXPECT_EQ(insertLength(units, inserted), c.insertedLength) << c.toolkit;
    // Past the end keeps its distance; negative is the start.
    EXPECT_EQ(helperOffset(units, text, c.offsetOfEnd + 2), 10) << c.toolkit;
    EXPECT_EQ(helperOffset(units, text, -1), 0) << c.toolkit;
    // A helper offset inside the emoji covers all of it, from either side.
    EXPECT_EQ(applicationOffset(units, text, 2), applicationOffset(units, text, 1)) << c.toolkit;
    EXPECT_EQ(applicationOffset(units, text, 2, true), applicationOffset(units, text, 3))
        << c.toolkit;
  }
}

TEST(TextUnits, AnInsertLengthIsNeverMinusOne) {
  for (const char* toolkit : {"gtk", "Qt", "VCL", "unknown"}) {
    ToolkitUnits units = unitsOfToolkit(toolkit);
    EXPECT_EQ(insertLength(units, ""), 0) << toolkit;
    EXPECT_EQ(insertLength(units, "x"), 1) << toolkit;
  }
}

}  // namespace
}  // namespace wistrel::atspi
