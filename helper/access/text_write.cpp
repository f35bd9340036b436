#include "access/text_write.h"

#include "access/element_access.h"
#include "access/unicode.h"

namespace wistrel {

std::optional<std::string> textBeforeWrite(platform::Accessibility& ax,
                                           const platform::AXElement& element) {
  if (isSecure(ax, element)) return std::nullopt;
  return attrString(ax, element, "AXValue");
}

std::optional<std::string> withRangeReplaced(std::string_view text, platform::Range range,
                                             std::string_view replacement) {
  auto bytes = utf16RangeBytes(text, range.location, range.length);
  if (!bytes) return std::nullopt;
  std::string out;
  out.reserve(text.size() - (bytes->second - bytes->first) + replacement.size());
  out.append(text.substr(0, bytes->first));
  out.append(replacement);
  out.append(text.substr(bytes->second));
  return out;
}

std::optional<std::string_view> textInRange(std::string_view text, platform::Range range) {
  auto bytes = utf16RangeBytes(text, range.location, range.length);
  if (!bytes) return std::nullopt;
  return text.substr(bytes->first, bytes->second - bytes->first);
}

bool writeIgnored(platform::Accessibility& ax, const platform::AXElement& element,
                  const std::optional<std::string>& before, bool asksChange) {
  if (!before || !asksChange) return false;
  return attrString(ax, element, "AXValue") == before;
}

}  // namespace wistrel
