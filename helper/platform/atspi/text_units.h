// Text offsets and lengths between the units in play. The helper counts UTF-16 code units. The
// accessibility bus says it counts characters (code points) of UTF-8 text, and most toolkits do,
// but some count UTF-16 units; and the length of inserted text is UTF-8 bytes to some toolkits
// and UTF-16 units to others. ToolkitUnits says which, for one application, and every offset and
// insert length sent to or read from an application goes through it. Offsets past the end of the
// text keep their distance past it, so the application clamps them as it would its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wistrel::atspi {

// The UTF-16 offset of character offset `chars` in `utf8`. Negative offsets are 0.
int64_t utf16FromChars(std::string_view utf8, int64_t chars);

// The character offset of UTF-16 offset `units` in `utf8`. An offset that falls between the two
// halves of a surrogate pair goes to the character's start, or with `roundUp` to its end.
int64_t charsFromUtf16(std::string_view utf8, int64_t units, bool roundUp = false);

// The length of `utf8` in UTF-16 code units.
int64_t utf16Length(std::string_view utf8);

// Where character offset `chars` starts in `utf8`, in bytes (the text's size past its end).
size_t byteOfChar(std::string_view utf8, int64_t chars);

// The units one application counts in, from its toolkit's name on the bus.
struct ToolkitUnits {
  enum class Offsets { Characters, Utf16 };
  enum class InsertLength { Utf8Bytes, Utf16 };
  Offsets offsets = Offsets::Characters;
  InsertLength insertLength = InsertLength::Utf8Bytes;
  bool operator==(const ToolkitUnits&) const = default;
};

// GTK (and unknown toolkits, as the bus documents): characters, and bytes to insert. Qt: UTF-16
// units both ways. The office suite: UTF-16 offsets, and bytes to insert, whether it names its
// own toolkit or, drawn with GTK 3, calls itself "gtk" and is known by its application name
// ("soffice"). Names are compared without case.
ToolkitUnits unitsOfToolkit(std::string_view toolkitName, std::string_view applicationName = {});

// What a toolkit announces on the bus of an object's text, from its name and version: every change
// of the text (`text`), and every move of its caret and selection (`selection`), so that what was
// read stays current until such an announcement. Seen for typing, keys, undo, clicks and writes
// through the bus: GTK 3 (and the office suite drawn with it) announces both; GTK 4 (4.8) and
// Qt 5 announce every text change, but GTK 4 moves the caret on a click without a word, so their
// caret and selection are read at every look. Nothing where that was not seen.
struct TextAnnouncements {
  bool text = false;
  bool selection = false;
  bool operator==(const TextAnnouncements&) const = default;
};
TextAnnouncements toolkitAnnouncements(std::string_view toolkitName,
                                       std::string_view toolkitVersion);

// Whether a toolkit reports positions relative to the window's content, whatever coordinates it
// is asked for: GTK 4 (it has no screen coordinates on this desktop; 4.8 also answers no extents
// for a range, only for single characters in window coordinates). Other toolkits report screen
// coordinates. Names are compared without case; `version` is the toolkit's, "4.8.3".
bool positionsRelativeToWindow(std::string_view toolkitName, std::string_view version);

// The helper's UTF-16 offset of the application's offset `offset` in `utf8`.
int64_t helperOffset(const ToolkitUnits& units, std::string_view utf8, int64_t offset);
// The application's offset of the helper's UTF-16 offset `utf16` in `utf8`; one between the
// halves of a surrogate pair goes to the character's start, or with `roundUp` to its end.
int64_t applicationOffset(const ToolkitUnits& units, std::string_view utf8, int64_t utf16,
                          bool roundUp = false);
// Where the application's offset `offset` starts in `utf8`, in bytes.
size_t byteOfOffset(const ToolkitUnits& units, std::string_view utf8, int64_t offset);
// The length of `utf8` in the application's offsets (where the caret goes after inserting it).
int64_t offsetLength(const ToolkitUnits& units, std::string_view utf8);
// The length to pass with `utf8` when inserting it: always the measured length, never -1 (which
// one toolkit reads as "nothing" and another as an allocation that brings it down).
int64_t insertLength(const ToolkitUnits& units, std::string_view utf8);

// Appends code point `c` as UTF-8.
void appendUtf8(std::string& out, char32_t c);
inline std::string utf8Of(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

}  // namespace wistrel::atspi
