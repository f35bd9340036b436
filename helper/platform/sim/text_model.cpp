// The text model the services share: UTF-16 ranges over the UTF-8 text of an element, and the
// edits of its value and selection.
#include "platform/sim/text_model.h"

#include <utf8proc.h>

#include <algorithm>

#include "platform/sim/desktop.h"

namespace wistrel::sim {

using platform::AXValue;
using platform::kAXErrorAttributeUnsupported;
using platform::kAXErrorIllegalArgument;
using platform::kAXErrorSuccess;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t bytes[4];
  utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

}  // namespace

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      out.push_back(c);
      ++p;
      continue;
    }
    size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07, min = 0x10000;
    }
    bool ok = need > 0 && static_cast<size_t>(end - p) > need;
    for (size_t i = 1; ok && i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++p;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    p += need + 1;
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

bool validRange(const Range& r, int64_t textLength) {
  return r.location >= 0 && r.length >= 0 && r.location <= textLength &&
         r.length <= textLength - r.location;
}

Range clampRange(const Range& r, int64_t textLength) {
  int64_t location = std::clamp<int64_t>(r.location, 0, textLength);
  int64_t length = std::clamp<int64_t>(r.length, 0, textLength - location);
  return Range{location, length};
}

const Range* rangeIn(const Value& value) {
  const auto* typed = value.get<AXValue>();
  return typed ? std::get_if<Range>(&typed->data) : nullptr;
}

bool isTextAttribute(std::string_view attribute) {
  return attribute == "AXValue" || attribute == "AXSelectedText" ||
         attribute == "AXSelectedTextRange";
}

std::optional<std::string> Desktop::textOf(const std::string& id) const {
  const auto* e = findElement(id);
  if (!e) return std::nullopt;
  auto it = e->attrs.find("AXValue");
  if (it == e->attrs.end() || it->second.error != 0) return std::nullopt;
  if (const auto* s = it->second.value.get<std::string>()) return *s;
  return std::nullopt;
}

std::optional<Range> Desktop::selectionOf(const std::string& id) const {
  const auto* e = findElement(id);
  if (!e) return std::nullopt;
  auto it = e->attrs.find("AXSelectedTextRange");
  if (it == e->attrs.end() || it->second.error != 0) return std::nullopt;
  if (const auto* r = rangeIn(it->second.value)) return *r;
  return std::nullopt;
}

std::optional<std::string> Desktop::selectedTextOf(const std::string& id) const {
  const auto* e = findElement(id);
  if (!e) return std::nullopt;
  Value selected;
  auto listed = e->attrs.find("AXSelectedText");
  if (listed != e->attrs.end()) {
    if (listed->second.error != 0) return std::nullopt;
    selected = listed->second.value;
  } else if (readSelectedText(*e, selected) != kAXErrorSuccess) {
    return std::nullopt;
  }
  if (const auto* s = selected.get<std::string>()) return *s;
  return std::nullopt;
}

AXError Desktop::readSelectedText(const ElementState& element, Value& out) const {
  auto value = element.attrs.find("AXValue");
  if (value == element.attrs.end()) return kAXErrorAttributeUnsupported;
  if (value->second.error != 0) return value->second.error;
  const auto* text = value->second.value.get<std::string>();
  if (!text) return kAXErrorAttributeUnsupported;
  auto range = element.attrs.find("AXSelectedTextRange");
  if (range == element.attrs.end()) return kAXErrorAttributeUnsupported;
  if (range->second.error != 0) return range->second.error;
  const Range* r = rangeIn(range->second.value);
  if (!r) return kAXErrorAttributeUnsupported;
  std::u16string units = toUtf16(*text);
  Range held = clampRange(*r, static_cast<int64_t>(units.size()));
  out = Value{toUtf8(std::u16string_view(units).substr(held.location, held.length))};
  return kAXErrorSuccess;
}

AXError Desktop::replaceSelection(ElementState& element, const std::string& text, bool strict) {
  Attr& valueAttr = element.attrs["AXValue"];
  std::u16string units = toUtf16(*valueAttr.value.get<std::string>());
  int64_t length = static_cast<int64_t>(units.size());
  auto rangeIt = element.attrs.find("AXSelectedTextRange");
  const Range* listed = (rangeIt != element.attrs.end() && rangeIt->second.error == 0)
                            ? rangeIn(rangeIt->second.value)
                            : nullptr;
  Range r = listed ? *listed : Range{length, 0};
  if (!validRange(r, length)) {
    if (strict) return kAXErrorIllegalArgument;
    r = clampRange(r, length);
  }
  std::u16string inserted = toUtf16(text);
  units.replace(static_cast<size_t>(r.location), static_cast<size_t>(r.length), inserted);
  valueAttr.value = Value{toUtf8(units)};
  if (listed) {
    rangeIt->second.value = rangeValue(r.location + static_cast<int64_t>(inserted.size()), 0);
  }
  // A listed selected text no longer describes the selection; from now on it is derived.
  auto selected = element.attrs.find("AXSelectedText");
  if (selected != element.attrs.end() && selected->second.error == 0) {
    element.attrs.erase(selected);
  }
  return kAXErrorSuccess;
}

AXError Desktop::setText(ElementState& element, const std::string& attribute, const Value& value) {
  if (attribute == "AXSelectedTextRange") {
    const Range* r = rangeIn(value);
    const auto* text = element.attrs["AXValue"].value.get<std::string>();
    if (!r || !validRange(*r, static_cast<int64_t>(toUtf16(*text).size()))) {
      return kAXErrorIllegalArgument;
    }
    element.attrs[attribute] = Attr{value, 0};
    return kAXErrorSuccess;
  }
  const auto* newText = value.get<std::string>();
  if (!newText) return kAXErrorIllegalArgument;
  if (attribute == "AXSelectedText") return replaceSelection(element, *newText, true);
  // "AXValue": the caret goes to the end.
  element.attrs["AXValue"] = Attr{value, 0};
  auto rangeIt = element.attrs.find("AXSelectedTextRange");
  if (rangeIt != element.attrs.end() && rangeIt->second.error == 0 &&
      rangeIn(rangeIt->second.value)) {
    rangeIt->second.value = rangeValue(static_cast<int64_t>(toUtf16(*newText).size()), 0);
  }
  auto selected = element.attrs.find("AXSelectedText");
  if (selected != element.attrs.end() && selected->second.error == 0) {
    element.attrs.erase(selected);
  }
  return kAXErrorSuccess;
}

bool Desktop::isTextElement(const ElementState& element) {
  auto it = element.attrs.find("AXValue");
  return it != element.attrs.end() && it->second.error == 0 &&
         it->second.value.get<std::string>() != nullptr;
}

}  // namespace wistrel::sim
