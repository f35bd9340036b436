// Accessibility roles of the Linux desktop under the names the helper compares. One table, so
// every decision about what counts as a text field, a control or a window is made in one place.
#pragma once

#include <atspi/atspi.h>

#include <string>

namespace wistrel::atspi {

struct RoleFacts {
  AtspiRole role = ATSPI_ROLE_INVALID;
  bool multiLine = false;    // the MULTI_LINE state
  bool editable = false;     // the EDITABLE state
  bool searchInput = false;  // the object attribute text-input-type is "search"
  bool parentIsMenuBar = false;
};

struct RoleNames {
  std::string role;
  std::string subrole;  // empty when there is none
};

RoleNames roleNames(const RoleFacts& facts);

// Roles whose name depends on facts beyond the role itself, so callers fetch them only then.
bool roleNeedsStates(AtspiRole role);
bool roleNeedsParent(AtspiRole role);
// Top-level windows: the helper's "AXWindow".
bool isWindowRole(AtspiRole role);

}  // namespace wistrel::atspi
