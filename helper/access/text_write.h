// Checks around a write into a text element, so that an answer says what happened: the text is
// read before the write, and read again after it only when the write asked for a change; a write
// the application took without an error but that left the text exactly as it was did not happen.
// A secure field's text is never read (it would read back as bullets, or in the clear): writes
// into one are taken at the platform's word. Ranges count UTF-16 units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace wistrel {

// The element's text to judge a write against: its "AXValue" string, or none for a secure field
// and where the text cannot be read (the write is then not judged).
std::optional<std::string> textBeforeWrite(platform::Accessibility& ax,
                                           const platform::AXElement& element);

// `text` with the range replaced by `replacement`; none when the range does not lie in the text.
std::optional<std::string> withRangeReplaced(std::string_view text, platform::Range range,
                                             std::string_view replacement);

// The part of `text` in the range; none when the range does not lie in the text.
std::optional<std::string_view> textInRange(std::string_view text, platform::Range range);

// True when a write that asked for a change of `before` left the element's text exactly as
// `before` was. False without a `before`, when the write asked for no change, and when the text
// cannot be read afterwards.
bool writeIgnored(platform::Accessibility& ax, const platform::AXElement& element,
                  const std::optional<std::string>& before, bool asksChange);

}  // namespace wistrel
