#include "actions/copy_command.h"

#include "access/element_access.h"
#include "access/unicode.h"

namespace wistrel {

using platform::AXElement;

bool isCopyCommand(platform::Accessibility& ax, const AXElement& item) {
  std::optional<std::string> key = attrString(ax, item, "AXMenuItemCmdChar");
  if (!key || upperCased(*key) != "C") return false;
  // 0 is Command alone; a set bit adds Shift, Option or Control, or removes Command.
  return attrInt(ax, item, "AXMenuItemCmdModifiers").value_or(0) == 0;
}

bool copyCommandEnabled(platform::Accessibility& ax, int32_t pid) {
  AXElement app = ax.createApplication(pid);
  std::optional<AXElement> menuBar = attrElement(ax, app, "AXMenuBar");
  if (!menuBar) return false;
  for (const AXElement& barItem : childElements(ax, *menuBar)) {
    for (const AXElement& menu : childElements(ax, barItem)) {
      for (const AXElement& item : childElements(ax, menu)) {
        if (isCopyCommand(ax, item)) return attrBool(ax, item, "AXEnabled").value_or(false);
      }
    }
  }
  return false;
}

}  // namespace wistrel
