#include "platform/atspi/roles.h"

namespace wistrel::atspi {

bool roleNeedsStates(AtspiRole role) {
  return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_COMBO_BOX ||
         role == ATSPI_ROLE_PARAGRAPH || role == ATSPI_ROLE_HEADING;
}

bool roleNeedsParent(AtspiRole role) { return role == ATSPI_ROLE_MENU; }

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

RoleNames roleNames(const RoleFacts& f) {
  switch (f.role) {
    // Text: a single-line entry is a text field, anything with more lines a text area. GTK's
    // single-line entry reports the generic text role, so the lines decide, not the role.
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
      if (f.searchInput) return {"AXTextField", "AXSearchField"};
      return {f.multiLine ? "AXTextArea" : "AXTextField", ""};
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", "AXSecureTextField"};
    // A terminal's text is its program's output, and its copy and paste strokes are its own: its
    // subrole says so.
    case ATSPI_ROLE_TERMINAL:
      return {"AXTextArea", "AXTerminal"};
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_EDITBAR:
      return {"AXTextArea", ""};
    case ATSPI_ROLE_COMBO_BOX:
      return {f.editable ? "AXComboBox" : "AXPopUpButton", ""};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
      return {"AXStaticText", ""};
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_HTML_CONTAINER:
      return {"AXWebArea", ""};
    // A word processor's document is made of paragraphs and headings, each an object of its own
    // that takes the focus and the user's typing: editable, they are text areas.
    case ATSPI_ROLE_HEADING:
      return {f.editable ? "AXTextArea" : "AXHeading", ""};
    case ATSPI_ROLE_PARAGRAPH:
      return {f.editable ? "AXTextArea" : "AXGroup", ""};
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_ARTICLE:
      return {"AXGroup", ""};
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
      return {"AXScrollArea", ""};
    case ATSPI_ROLE_SPLIT_PANE:
      return {"AXSplitGroup", ""};
    case ATSPI_ROLE_APPLICATION:
      return {"AXApplication", ""};
    // Windows and controls: a selection never starts on these.
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return {"AXWindow", f.role == ATSPI_ROLE_DIALOG ? "AXDialog" : "AXStandardWindow"};
    case ATSPI_ROLE_PUSH_BUTTON:
      return {"AXButton", ""};
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return {"AXPopUpButton", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
      return {"AXCheckBox", ""};
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_PAGE_TAB:
      return {"AXRadioButton", ""};
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return {"AXTabGroup", ""};
    case ATSPI_ROLE_SCROLL_BAR:
      return {"AXScrollBar", ""};
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_DIAL:
      return {"AXSlider", ""};
    case ATSPI_ROLE_SPIN_BUTTON:
      return {"AXIncrementor", ""};
    case ATSPI_ROLE_TOOL_BAR:
      return {"AXToolbar", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_ANIMATION:
      return {"AXImage", ""};
    case ATSPI_ROLE_SEPARATOR:
      return {"AXSplitter", ""};
    case ATSPI_ROLE_MENU_BAR:
      return {"AXMenuBar", ""};
    case ATSPI_ROLE_MENU:
      return {f.parentIsMenuBar ? "AXMenuBarItem" : "AXMenu", ""};
    case ATSPI_ROLE_POPUP_MENU:
      return {"AXMenu", ""};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {"AXMenuItem", ""};
    case ATSPI_ROLE_LINK:
      return {"AXLink", ""};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM:
      return {"AXRow", ""};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
      return {"AXOutline", ""};
    case ATSPI_ROLE_TABLE:
      return {"AXTable", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return {"AXList", ""};
    case ATSPI_ROLE_TABLE_CELL:
      return {"AXCell", ""};
    case ATSPI_ROLE_COLOR_CHOOSER:
      return {"AXColorWell", ""};
    case ATSPI_ROLE_PROGRESS_BAR:
      return {"AXProgressIndicator", ""};
    default:
      return {"AXUnknown", ""};
  }
}

}  // namespace wistrel::atspi
