// Typed reads of accessibility elements. Every failure of the accessibility service (an error
// code, a missing value, a value of another type, a failed value creation or extraction) becomes
// an absent result, an empty list, 0 or false. Nothing is cached: every call asks afresh.
// Geometry is in the accessibility space (top-left origin of the primary screen, y downward).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wistrel {

using platform::AXElement;
using platform::Point;
using platform::Range;
using platform::Rect;
using platform::RunningApp;
using platform::Size;

// The focused element of the frontmost application, with that application.
struct FocusedInfo {
  AXElement element;
  RunningApp app;
};

std::optional<FocusedInfo> copyFocusedElement(platform::Platform& platform);
std::optional<std::string> attrString(platform::Accessibility& ax, const AXElement& element,
                                      const std::string& name);
// Numbers, booleans included (true is 1); a floating value is truncated toward zero.
std::optional<int64_t> attrInt(platform::Accessibility& ax, const AXElement& element,
                               const std::string& name);
std::optional<bool> attrBool(platform::Accessibility& ax, const AXElement& element,
                             const std::string& name);
std::optional<AXElement> attrElement(platform::Accessibility& ax, const AXElement& element,
                                     const std::string& name);
std::vector<AXElement> childElements(platform::Accessibility& ax, const AXElement& element);
std::optional<AXElement> parentOf(platform::Accessibility& ax, const AXElement& element);
std::optional<Range> selectedTextRange(platform::Accessibility& ax, const AXElement& element);
std::optional<Point> axPosition(platform::Accessibility& ax, const AXElement& element);
std::optional<Size> axSize(platform::Accessibility& ax, const AXElement& element);
std::optional<Rect> boundsForRange(platform::Accessibility& ax, const AXElement& element,
                                   int64_t start, int64_t length);
// From the event-system space (bottom-left origin) to the accessibility space, by the height of
// the primary screen (0 without screens).
Point topLeftPoint(platform::Screens& screens, Point point);
int32_t elementPid(platform::Accessibility& ax, const AXElement& element);
std::optional<AXElement> elementAt(platform::Accessibility& ax, Point point);
std::optional<AXElement> windowOf(platform::Accessibility& ax, const AXElement& element);
std::optional<Rect> windowFrame(platform::Accessibility& ax, const AXElement& window);
bool isEditableRole(std::string_view role);
bool isSecure(platform::Accessibility& ax, const AXElement& element);
// Whether the element lets `name` be set; none when it cannot say (the question failed).
std::optional<bool> attrSettable(platform::Accessibility& ax, const AXElement& element,
                                 const std::string& name);
// The subrole of a terminal's text: what its program wrote, which no write may go into (a
// pasted text would be typed into the program).
inline constexpr std::string_view kTerminalSubrole = "AXTerminal";
// Whether an element with this role and subrole holds text the user can edit, so that a
// selection in it can be replaced (through accessibility, or by pasting over it): never a
// terminal; else as its "AXEditable" says, whatever its role (a text field whose application lets
// no accessibility client write it is editable all the same); for an element that does not say,
// one of the editable roles with its "AXValue" settable.
bool isEditableText(platform::Accessibility& ax, const AXElement& element, std::string_view role,
                    std::string_view subrole);

}  // namespace wistrel
