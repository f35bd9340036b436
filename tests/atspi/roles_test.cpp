// The table from the desktop's roles to the role names the helper compares.
#include "platform/atspi/roles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "selection/selection_watch.h"

namespace wistrel::atspi {
namespace {

RoleFacts facts(AtspiRole role) {
  RoleFacts f;
  f.role = role;
  return f;
}

struct Case {
  const char* name;
  RoleFacts facts;
  const char* role;
  const char* subrole;
};

TEST(Roles, TextRolesByLinesSecrecyAndSearch) {
  RoleFacts multiText = facts(ATSPI_ROLE_TEXT);
  multiText.multiLine = true;
  RoleFacts multiEntry = facts(ATSPI_ROLE_ENTRY);
  multiEntry.multiLine = true;
  RoleFacts search = facts(ATSPI_ROLE_ENTRY);
  search.searchInput = true;
  RoleFacts editableCombo = facts(ATSPI_ROLE_COMBO_BOX);
  editableCombo.editable = true;
  RoleFacts editableParagraph = facts(ATSPI_ROLE_PARAGRAPH);
  editableParagraph.editable = true;
  RoleFacts editableHeading = facts(ATSPI_ROLE_HEADING);
  editableHeading.editable = true;
  const Case cases[] = {
      {"single-line entry", facts(ATSPI_ROLE_ENTRY), "AXTextField", ""},
      {"single-line text (a toolkit's entry)", facts(ATSPI_ROLE_TEXT), "AXTextField", ""},
      {"multi-line text", multiText, "AXTextArea", ""},
      {"multi-line entry", multiEntry, "AXTextArea", ""},
      {"password", facts(ATSPI_ROLE_PASSWORD_TEXT), "AXTextField", "AXSecureTextField"},
      {"search entry", search, "AXTextField", "AXSearchField"},
      {"terminal", facts(ATSPI_ROLE_TERMINAL), "AXTextArea", "AXTerminal"},
      {"document text", facts(ATSPI_ROLE_DOCUMENT_TEXT), "AXTextArea", ""},
      {"editable combo box", editableCombo, "AXComboBox", ""},
      {"combo box", facts(ATSPI_ROLE_COMBO_BOX), "AXPopUpButton", ""},
      {"a word processor's paragraph", editableParagraph, "AXTextArea", ""},
      {"a word processor's heading", editableHeading, "AXTextArea", ""},
      {"a page's paragraph", facts(ATSPI_ROLE_PARAGRAPH), "AXGroup", ""},
      {"a page's heading", facts(ATSPI_ROLE_HEADING), "AXHeading", ""},
      {"label", facts(ATSPI_ROLE_LABEL), "AXStaticText", ""},
      {"web document", facts(ATSPI_ROLE_DOCUMENT_WEB), "AXWebArea", ""},
      {"unknown", facts(ATSPI_ROLE_UNKNOWN), "AXUnknown", ""},
  };
  for (const auto& c : cases) {
    RoleNames names = roleNames(c.facts);
    EXPECT_EQ(names.role, c.role) << c.name;
    EXPECT_EQ(names.subrole, c.subrole) << c.name;
  }
}

TEST(Roles, EveryDenyListRoleWithACounterpartIsReached) {
  RoleFacts barItem = facts(ATSPI_ROLE_MENU);
  barItem.parentIsMenuBar = true;
  const Case cases[] = {
      {"frame", facts(ATSPI_ROLE_FRAME), "AXWindow", "AXStandardWindow"},
      {"window", facts(ATSPI_ROLE_WINDOW), "AXWindow", "AXStandardWindow"},
      {"dialog", facts(ATSPI_ROLE_DIALOG), "AXWindow", "AXDialog"},
      {"alert", facts(ATSPI_ROLE_ALERT), "AXWindow", "AXStandardWindow"},
      {"file chooser", facts(ATSPI_ROLE_FILE_CHOOSER), "AXWindow", "AXStandardWindow"},
      {"push button", facts(ATSPI_ROLE_PUSH_BUTTON), "AXButton", ""},
      {"menu button", facts(ATSPI_ROLE_PUSH_BUTTON_MENU), "AXPopUpButton", ""},
      {"scroll bar", facts(ATSPI_ROLE_SCROLL_BAR), "AXScrollBar", ""},
      {"slider", facts(ATSPI_ROLE_SLIDER), "AXSlider", ""},
      {"dial", facts(ATSPI_ROLE_DIAL), "AXSlider", ""},
      {"tool bar", facts(ATSPI_ROLE_TOOL_BAR), "AXToolbar", ""},
      {"image", facts(ATSPI_ROLE_IMAGE), "AXImage", ""},
      {"icon", facts(ATSPI_ROLE_ICON), "AXImage", ""},
      {"separator", facts(ATSPI_ROLE_SEPARATOR), "AXSplitter", ""},
      {"menu bar", facts(ATSPI_ROLE_MENU_BAR), "AXMenuBar", ""},
      {"menu in the menu bar", barItem, "AXMenuBarItem", ""},
      {"submenu", facts(ATSPI_ROLE_MENU), "AXMenu", ""},
      {"popup menu", facts(ATSPI_ROLE_POPUP_MENU), "AXMenu", ""},
      {"menu item", facts(ATSPI_ROLE_MENU_ITEM), "AXMenuItem", ""},
      {"check menu item", facts(ATSPI_ROLE_CHECK_MENU_ITEM), "AXMenuItem", ""},
      {"radio menu item", facts(ATSPI_ROLE_RADIO_MENU_ITEM), "AXMenuItem", ""},
      {"tab list", facts(ATSPI_ROLE_PAGE_TAB_LIST), "AXTabGroup", ""},
      {"radio button", facts(ATSPI_ROLE_RADIO_BUTTON), "AXRadioButton", ""},
      {"tab", facts(ATSPI_ROLE_PAGE_TAB), "AXRadioButton", ""},
      {"check box", facts(ATSPI_ROLE_CHECK_BOX), "AXCheckBox", ""},
      {"toggle button", facts(ATSPI_ROLE_TOGGLE_BUTTON), "AXCheckBox", ""},
      {"spin button", facts(ATSPI_ROLE_SPIN_BUTTON), "AXIncrementor", ""},
      {"color chooser", facts(ATSPI_ROLE_COLOR_CHOOSER), "AXColorWell", ""},
      {"link", facts(ATSPI_ROLE_LINK), "AXLink", ""},
      {"password", facts(ATSPI_ROLE_PASSWORD_TEXT), "AXTextField", "AXSecureTextField"},
      {"table row", facts(ATSPI_ROLE_TABLE_ROW), "AXRow", ""},
      {"list item", facts(ATSPI_ROLE_LIST_ITEM), "AXRow", ""},
      {"tree item", facts(ATSPI_ROLE_TREE_ITEM), "AXRow", ""},
      {"tree", facts(ATSPI_ROLE_TREE), "AXOutline", ""},
      {"tree table", facts(ATSPI_ROLE_TREE_TABLE), "AXOutline", ""},
      {"table", facts(ATSPI_ROLE_TABLE), "AXTable", ""},
  };
  // The deny-list names with no counterpart on this desktop: a scroll bar's thumb, the dock, a
  // disclosure triangle (expanders are toggle buttons here), a column browser.
  const std::set<std::string> unreachable = {"AXValueIndicator", "AXDockItem",
                                             "AXDisclosureTriangle", "AXBrowser"};
  std::set<std::string> reached;
  for (const auto& c : cases) {
    RoleNames names = roleNames(c.facts);
    EXPECT_EQ(names.role, c.role) << c.name;
    EXPECT_EQ(names.subrole, c.subrole) << c.name;
    reached.insert(names.role);
    if (!names.subrole.empty()) reached.insert(names.subrole);
  }
  for (const auto& role : kDefaultFallbackDenyRoles) {
    EXPECT_NE(reached.count(role) + unreachable.count(role), 0u) << role << " is never reached";
  }
}

TEST(Roles, WindowRolesAndWhatANameDependsOn) {
  for (AtspiRole role : {ATSPI_ROLE_FRAME, ATSPI_ROLE_WINDOW, ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT,
                         ATSPI_ROLE_FILE_CHOOSER}) {
    EXPECT_TRUE(isWindowRole(role)) << role;
    EXPECT_EQ(roleNames(facts(role)).role, "AXWindow");
  }
  for (AtspiRole role : {ATSPI_ROLE_PANEL, ATSPI_ROLE_MENU, ATSPI_ROLE_APPLICATION}) {
    EXPECT_FALSE(isWindowRole(role)) << role;
  }
  // Names that depend on states or the parent are only right when those are fetched.
  EXPECT_TRUE(roleNeedsStates(ATSPI_ROLE_TEXT));
  EXPECT_TRUE(roleNeedsStates(ATSPI_ROLE_ENTRY));
  EXPECT_TRUE(roleNeedsStates(ATSPI_ROLE_COMBO_BOX));
  EXPECT_FALSE(roleNeedsStates(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_TRUE(roleNeedsParent(ATSPI_ROLE_MENU));
  EXPECT_FALSE(roleNeedsParent(ATSPI_ROLE_MENU_ITEM));
}

}  // namespace
}  // namespace wistrel::atspi
