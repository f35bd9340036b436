#include "actions/copy_command.h"

#include "access/element_access.h"
#include "access/unicode.h"

namespace wistrel {

using platform::AXElement;

bool isCopyCommand(State& state, const AXElement& item) {
  std::optional<std::string> key = attrString(state, item, "AXMenuItemCmdChar");
  if (!key || upperCased(*key) != "C") return false;
  // 0 is Command alone; a set bit adds Shift, Option or Control, or removes Command.
  return attrInt(state, item, "AXMenuItemCmdModifiers").value_or(0) == 0;
}

bool copyCommandEnabled(State& state, int32_t pid) {
  AXElement app = state.platform.ax.createApplication(pid);
  std::optional<AXElement> menuBar = attrElement(state, app, "AXMenuBar");
  if (!menuBar) return false;
  for (const AXElement& barItem : childElements(state, *menuBar)) {
    for (const AXElement& menu : childElements(state, barItem)) {
      for (const AXElement& item : childElements(state, menu)) {
        if (isCopyCommand(state, item)) return attrBool(state, item, "AXEnabled").value_or(false);
      }
    }
  }
  return false;
}

}  // namespace wistrel
