#include "platform/atspi/text_units.h"

#include <utf8proc.h>

#include <cctype>
#include <string>

namespace wistrel::atspi {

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

namespace {

std::string lowered(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

ToolkitUnits unitsOfToolkit(std::string_view toolkitName, std::string_view applicationName) {
  std::string name = lowered(toolkitName);
  std::string application = lowered(applicationName);
  if (name.rfind("qt", 0) == 0) {
    return {ToolkitUnits::Offsets::Utf16, ToolkitUnits::InsertLength::Utf16};
  }
  if (name == "vcl" || name == "libreoffice" || application.rfind("soffice", 0) == 0 ||
      application.rfind("libreoffice", 0) == 0) {
    return {ToolkitUnits::Offsets::Utf16, ToolkitUnits::InsertLength::Utf8Bytes};
  }
  return {};
}

TextAnnouncements toolkitAnnouncements(std::string_view toolkitName,
                                       std::string_view toolkitVersion) {
  std::string name = lowered(toolkitName);
  if (name == "gtk" && toolkitVersion.rfind("3.", 0) == 0) return {true, true};
  if (name == "gtk" && toolkitVersion.rfind("4.", 0) == 0) return {true, false};
  if (name == "qt" && toolkitVersion.rfind("5.", 0) == 0) return {true, false};
  return {};
}

bool positionsRelativeToWindow(std::string_view toolkitName, std::string_view version) {
  std::string name;
  for (char c : toolkitName) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "gtk" && version.size() >= 2 && version[0] == '4' && version[1] == '.';
}

int64_t helperOffset(const ToolkitUnits& units, std::string_view utf8, int64_t offset) {
  if (units.offsets == ToolkitUnits::Offsets::Utf16) return offset < 0 ? 0 : offset;
  return utf16FromChars(utf8, offset);
}

int64_t applicationOffset(const ToolkitUnits& units, std::string_view utf8, int64_t utf16,
                          bool roundUp) {
  if (units.offsets == ToolkitUnits::Offsets::Characters) {
    return charsFromUtf16(utf8, utf16, roundUp);
  }
  // In UTF-16 offsets too, a range never splits a character.
  return utf16FromChars(utf8, charsFromUtf16(utf8, utf16, roundUp));
}

size_t byteOfOffset(const ToolkitUnits& units, std::string_view utf8, int64_t offset) {
  if (units.offsets == ToolkitUnits::Offsets::Characters) return byteOfChar(utf8, offset);
  return byteOfChar(utf8, charsFromUtf16(utf8, offset));
}

int64_t offsetLength(const ToolkitUnits& units, std::string_view utf8) {
  if (units.offsets == ToolkitUnits::Offsets::Utf16) return utf16Length(utf8);
  return charsFromUtf16(utf8, utf16Length(utf8));
}

int64_t insertLength(const ToolkitUnits& units, std::string_view utf8) {
  if (units.insertLength == ToolkitUnits::InsertLength::Utf16) return utf16Length(utf8);
  return static_cast<int64_t>(utf8.size());
}

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t bytes[4];
  utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

}  // namespace wistrel::atspi
