#include "commands/get_focused.h"

#include "access/element_access.h"
#include "core/output.h"

namespace wistrel {

void cmdGetFocused(State& state, const std::string& id) {
  auto focused = copyFocusedElement(state);
  if (!focused) {
    respond(state, id, false, std::nullopt, "no-focused-element");
    return;
  }
  const AXElement& element = focused->element;
  auto role = attrString(state, element, "AXRole");
  auto value = attrString(state, element, "AXValue");
  auto selectedText = attrString(state, element, "AXSelectedText");
  auto range = selectedTextRange(state, element);
  // A password must not travel to another process in the clear.
  bool secure =
      role == "AXSecureTextField" || attrString(state, element, "AXSubrole") == "AXSecureTextField";

  const RunningApp& app = focused->app;
  Json data = {{"bundleId", app.bundleId.value_or("")},
               {"appName", app.localizedName.value_or("")},
               {"pid", app.pid},
               {"role", role.value_or("")}};
  if (value && !secure) data["value"] = *value;
  if (selectedText && !secure) data["selectedText"] = *selectedText;
  if (range) {
    data["selStart"] = range->location;
    data["selLength"] = range->length;
  }
  respond(state, id, true, data);
}

}  // namespace wistrel
