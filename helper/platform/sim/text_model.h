// The text model the simulated services share: an element's text is UTF-8, its ranges count
// UTF-16 code units (see desktop.h, "Text").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace wistrel::sim {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view s);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view s);

// Whether the range lies in a text of `textLength` units.
bool validRange(const platform::Range& r, int64_t textLength);
// The range held to [0, textLength].
platform::Range clampRange(const platform::Range& r, int64_t textLength);
// The range a value holds, or null.
const platform::Range* rangeIn(const platform::Value& value);

// The attributes a text element takes writes of.
bool isTextAttribute(std::string_view attribute);

}  // namespace wistrel::sim
