#include "commands/get_focused.h"

#include "access/element_access.h"
#include "core/output.h"

namespace wistrel {

void cmdGetFocused(State& state, const std::string& id) {
  auto focused = copyFocusedElement(state.platform);
  if (!focused) {
    respond(state, id, false, std::nullopt, "no-focused-element");
    return;
  }
  const AXElement& element = focused->element;
  auto role = attrString(state.platform.ax, element, "AXRole");
  // A password must not travel to another process in the clear, nor even be read into this one:
  // whether the field is secure is known before any of its text is read.
  bool secure = role == "AXSecureTextField" ||
                attrString(state.platform.ax, element, "AXSubrole") == "AXSecureTextField";
  std::optional<std::string> value;
  std::optional<std::string> selectedText;
  if (!secure) {
    value = attrString(state.platform.ax, element, "AXValue");
    selectedText = attrString(state.platform.ax, element, "AXSelectedText");
  }
  auto range = selectedTextRange(state.platform.ax, element);

  const RunningApp& app = focused->app;
  Json data = {{"bundleId", app.bundleId.value_or("")},
               {"appName", app.localizedName.value_or("")},
               {"pid", app.pid},
               {"role", role.value_or("")}};
  if (value) data["value"] = *value;
  if (selectedText) data["selectedText"] = *selectedText;
  if (range) {
    data["selStart"] = range->location;
    data["selLength"] = range->length;
  }
  respond(state, id, true, data);
}

}  // namespace wistrel
