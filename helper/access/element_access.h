// Typed reads of accessibility elements. Every failure of the accessibility service (an error
// code, a missing value, a value of another type, a failed value creation or extraction) becomes
// an absent result, an empty list, 0 or false. Nothing is cached: every call asks afresh.
// Geometry is in the accessibility space (top-left origin of the primary screen, y downward).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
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

std::optional<FocusedInfo> copyFocusedElement(State& state);
std::optional<std::string> attrString(State& state, const AXElement& element,
                                      const std::string& name);
// Numbers, booleans included (true is 1); a floating value is truncated toward zero.
std::optional<int64_t> attrInt(State& state, const AXElement& element, const std::string& name);
std::optional<bool> attrBool(State& state, const AXElement& element, const std::string& name);
std::optional<AXElement> attrElement(State& state, const AXElement& element,
                                     const std::string& name);
std::vector<AXElement> childElements(State& state, const AXElement& element);
std::optional<AXElement> parentOf(State& state, const AXElement& element);
std::optional<Range> selectedTextRange(State& state, const AXElement& element);
std::optional<Point> axPosition(State& state, const AXElement& element);
std::optional<Size> axSize(State& state, const AXElement& element);
std::optional<Rect> boundsForRange(State& state, const AXElement& element, int64_t start,
                                   int64_t length);
// From the event-system space (bottom-left origin) to the accessibility space, by the height of
// the primary screen (0 without screens).
Point topLeftPoint(State& state, Point point);
int32_t elementPid(State& state, const AXElement& element);
std::optional<AXElement> elementAt(State& state, Point point);
std::optional<AXElement> windowOf(State& state, const AXElement& element);
std::optional<Rect> windowFrame(State& state, const AXElement& window);
bool isEditableRole(std::string_view role);
bool isSecure(State& state, const AXElement& element);
// Whether the element lets `name` be set; none when it cannot say (the question failed).
std::optional<bool> attrSettable(State& state, const AXElement& element, const std::string& name);
// The subrole of a terminal's text: what its program wrote, which no write may go into (a
// pasted text would be typed into the program).
inline constexpr std::string_view kTerminalSubrole = "AXTerminal";
// Whether an element with this role and subrole holds text the user can edit, so that a
// selection in it can be replaced (through accessibility, or by pasting over it): never a
// terminal; else as its "AXEditable" says, whatever its role (a text field whose application lets
// no accessibility client write it is editable all the same); for an element that does not say,
// one of the editable roles with its "AXValue" settable.
bool isEditableText(State& state, const AXElement& element, std::string_view role,
                    std::string_view subrole);

}  // namespace wistrel
