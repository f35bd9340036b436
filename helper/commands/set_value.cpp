#include "commands/set_value.h"

#include "access/element_access.h"
#include "access/text_write.h"
#include "core/output.h"

namespace wistrel {

using platform::kAXErrorSuccess;
using platform::Value;

namespace {

// False (after answering "not-editable") when the element says `attribute` cannot be set. An
// element that cannot say is written anyway: the write's own result and the read-back decide.
bool editableOrAnswer(State& state, const std::string& id, const platform::AXElement& element,
                      const std::string& attribute) {
  if (attrSettable(state.platform.ax, element, attribute) != false) return true;
  respond(state, id, false, std::nullopt, "not-editable");
  return false;
}

}  // namespace

void cmdSetValue(State& state, const std::string& id, const std::string& text) {
  auto focused = copyFocusedElement(state.platform);
  if (!focused) {
    respond(state, id, false, std::nullopt, "no-focused-element");
    return;
  }
  if (!editableOrAnswer(state, id, focused->element, "AXValue")) return;
  std::optional<std::string> before = textBeforeWrite(state.platform.ax, focused->element);
  auto result = state.platform.ax.setAttributeValue(focused->element, "AXValue", Value{text});
  if (result != kAXErrorSuccess) {
    respond(state, id, false, std::nullopt, "ax-set-failed:" + std::to_string(result));
    return;
  }
  if (writeIgnored(state.platform.ax, focused->element, before, before != text)) {
    respond(state, id, false, std::nullopt, "write-ignored");
    return;
  }
  respond(state, id, true, Json{{"method", "ax-set-value"}});
}

void cmdReplaceRange(State& state, const std::string& id, int64_t start, int64_t length,
                     const std::string& text) {
  auto focused = copyFocusedElement(state.platform);
  if (!focused) {
    respond(state, id, false, std::nullopt, "no-focused-element");
    return;
  }
  if (!editableOrAnswer(state, id, focused->element, "AXSelectedText")) return;
  auto& ax = state.platform.ax;
  auto range = ax.createRangeValue(start, length);
  if (!range) {
    respond(state, id, false, std::nullopt, "axvalue-create-failed");
    return;
  }
  std::optional<std::string> before = textBeforeWrite(state.platform.ax, focused->element);
  auto result = ax.setAttributeValue(focused->element, "AXSelectedTextRange", *range);
  if (result != kAXErrorSuccess) {
    respond(state, id, false, std::nullopt, "set-range-failed:" + std::to_string(result));
    return;
  }
  result = ax.setAttributeValue(focused->element, "AXSelectedText", Value{text});
  if (result != kAXErrorSuccess) {
    respond(state, id, false, std::nullopt, "set-selected-failed:" + std::to_string(result));
    return;
  }
  // A range outside the text that the application took anyway asks for a change when it
  // inserts or removes anything.
  bool asksChange = !text.empty() || length != 0;
  if (before) {
    if (auto expected = withRangeReplaced(*before, platform::Range{start, length}, text)) {
      asksChange = *expected != *before;
    }
  }
  if (writeIgnored(state.platform.ax, focused->element, before, asksChange)) {
    respond(state, id, false, std::nullopt, "write-ignored");
    return;
  }
  respond(state, id, true, Json{{"method", "ax-replace-selected"}});
}

}  // namespace wistrel
