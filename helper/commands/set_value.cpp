#include "commands/set_value.h"

#include "access/element_access.h"
#include "core/output.h"

namespace wistrel {

using platform::kAXErrorSuccess;
using platform::Value;

void cmdSetValue(State& state, const std::string& id, const std::string& text) {
  auto focused = copyFocusedElement(state);
  if (!focused) {
    respond(state, id, false, std::nullopt, "no-focused-element");
    return;
  }
  auto result = state.platform.ax.setAttributeValue(focused->element, "AXValue", Value{text});
  if (result != kAXErrorSuccess) {
    respond(state, id, false, std::nullopt, "ax-set-failed:" + std::to_string(result));
    return;
  }
  respond(state, id, true, Json{{"method", "ax-set-value"}});
}

void cmdReplaceRange(State& state, const std::string& id, int64_t start, int64_t length,
                     const std::string& text) {
  auto focused = copyFocusedElement(state);
  if (!focused) {
    respond(state, id, false, std::nullopt, "no-focused-element");
    return;
  }
  auto& ax = state.platform.ax;
  auto range = ax.createRangeValue(start, length);
  if (!range) {
    respond(state, id, false, std::nullopt, "axvalue-create-failed");
    return;
  }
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
  respond(state, id, true, Json{{"method", "ax-replace-selected"}});
}

}  // namespace wistrel
