/*
 * Translates an AT-SPI role, together with two facts about the element, into an AX role and
 * sometimes a subrole. The function tries three stages in order: parts of documents that can be
 * edited in place, then plain text inputs, whose answer depends on the number of lines, and last a
 * fixed table searched from the top. The order matters, because the first stage overrides table
 * rows for the same roles. A role that no stage knows comes out as AXUnknown, so a caller always
 * gets a role.
 */
#include "computer/platform/linux/role_map.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvo::platform {
namespace {

// One table entry, read left to right. Where the braces of `to` name one string, the subrole stays
// empty.
struct Row {
  AtspiRole from;
  MappedRole to;
};

constexpr std::string_view dialog = "AXDialog";

// Only roles whose answer depends on nothing else belong here. Several AT-SPI roles may share one
// target, but a role needs a single row, since the search stops at the first match.
constexpr std::array rows = {
    Row{ATSPI_ROLE_APPLICATION, {"AXApplication"}},
    Row{ATSPI_ROLE_FRAME, {"AXWindow", "AXStandardWindow"}},
    Row{ATSPI_ROLE_WINDOW, {"AXWindow"}},
    Row{ATSPI_ROLE_DIALOG, {"AXWindow", dialog}},
    Row{ATSPI_ROLE_ALERT, {"AXWindow", dialog}},
    Row{ATSPI_ROLE_FILE_CHOOSER, {"AXWindow", dialog}},
    Row{ATSPI_ROLE_COLOR_CHOOSER, {"AXWindow", dialog}},
    Row{ATSPI_ROLE_FONT_CHOOSER, {"AXWindow", dialog}},
    Row{ATSPI_ROLE_PUSH_BUTTON, {"AXButton"}},
    Row{ATSPI_ROLE_PUSH_BUTTON_MENU, {"AXMenuButton"}},
    Row{ATSPI_ROLE_TABLE_COLUMN_HEADER, {"AXButton"}},
    Row{ATSPI_ROLE_COLUMN_HEADER, {"AXButton"}},
    Row{ATSPI_ROLE_TOGGLE_BUTTON, {"AXCheckBox", "AXToggle"}},
    Row{ATSPI_ROLE_CHECK_BOX, {"AXCheckBox"}},
    Row{ATSPI_ROLE_RADIO_BUTTON, {"AXRadioButton"}},
    Row{ATSPI_ROLE_COMBO_BOX, {"AXPopUpButton"}},
    Row{ATSPI_ROLE_MENU_ITEM, {"AXMenuItem"}},
    Row{ATSPI_ROLE_CHECK_MENU_ITEM, {"AXMenuItem"}},
    Row{ATSPI_ROLE_RADIO_MENU_ITEM, {"AXMenuItem"}},
    Row{ATSPI_ROLE_TEAROFF_MENU_ITEM, {"AXMenuItem"}},
    Row{ATSPI_ROLE_MENU, {"AXMenu"}},
    Row{ATSPI_ROLE_POPUP_MENU, {"AXMenu"}},
    Row{ATSPI_ROLE_MENU_BAR, {"AXMenuBar"}},
    Row{ATSPI_ROLE_PASSWORD_TEXT, {"AXTextField", "AXSecureTextField"}},
    Row{ATSPI_ROLE_LABEL, {"AXStaticText"}},
    Row{ATSPI_ROLE_STATIC, {"AXStaticText"}},
    Row{ATSPI_ROLE_CAPTION, {"AXStaticText"}},
    Row{ATSPI_ROLE_ACCELERATOR_LABEL, {"AXStaticText"}},
    Row{ATSPI_ROLE_HEADING, {"AXHeading"}},
    Row{ATSPI_ROLE_LINK, {"AXLink"}},
    Row{ATSPI_ROLE_PAGE_TAB, {"AXTab"}},
    Row{ATSPI_ROLE_PAGE_TAB_LIST, {"AXTabGroup"}},
    Row{ATSPI_ROLE_SLIDER, {"AXSlider"}},
    Row{ATSPI_ROLE_DIAL, {"AXSlider"}},
    Row{ATSPI_ROLE_SPIN_BUTTON, {"AXIncrementor"}},
    Row{ATSPI_ROLE_SCROLL_BAR, {"AXScrollBar"}},
    Row{ATSPI_ROLE_SCROLL_PANE, {"AXScrollArea"}},
    Row{ATSPI_ROLE_TABLE_CELL, {"AXCell"}},
    Row{ATSPI_ROLE_TABLE_ROW, {"AXRow"}},
    Row{ATSPI_ROLE_LIST_ITEM, {"AXRow"}},
    Row{ATSPI_ROLE_TREE_ITEM, {"AXRow"}},
    Row{ATSPI_ROLE_TABLE, {"AXTable"}},
    Row{ATSPI_ROLE_TREE_TABLE, {"AXOutline"}},
    Row{ATSPI_ROLE_TREE, {"AXOutline"}},
    Row{ATSPI_ROLE_LIST, {"AXList"}},
    Row{ATSPI_ROLE_LIST_BOX, {"AXList"}},
    Row{ATSPI_ROLE_TOOL_BAR, {"AXToolbar"}},
    Row{ATSPI_ROLE_DOCUMENT_WEB, {"AXWebArea"}},
    Row{ATSPI_ROLE_IMAGE, {"AXImage"}},
    Row{ATSPI_ROLE_ICON, {"AXImage"}},
    Row{ATSPI_ROLE_PROGRESS_BAR, {"AXProgressIndicator"}},
    Row{ATSPI_ROLE_LEVEL_BAR, {"AXLevelIndicator"}},
    Row{ATSPI_ROLE_PANEL, {"AXGroup"}},
    Row{ATSPI_ROLE_FILLER, {"AXGroup"}},
    Row{ATSPI_ROLE_SECTION, {"AXGroup"}},
    Row{ATSPI_ROLE_GROUPING, {"AXGroup"}},
    Row{ATSPI_ROLE_FORM, {"AXGroup"}},
    Row{ATSPI_ROLE_PARAGRAPH, {"AXGroup"}},
    Row{ATSPI_ROLE_VIEWPORT, {"AXGroup"}},
    Row{ATSPI_ROLE_STATUS_BAR, {"AXGroup"}},
    Row{ATSPI_ROLE_INFO_BAR, {"AXGroup"}},
    Row{ATSPI_ROLE_DOCUMENT_FRAME, {"AXGroup"}},
    Row{ATSPI_ROLE_DRAWING_AREA, {"AXGroup"}},
    Row{ATSPI_ROLE_CANVAS, {"AXGroup"}},
    Row{ATSPI_ROLE_SPLIT_PANE, {"AXSplitGroup"}},
};

}  // namespace

MappedRole mappedRole(AtspiRole role, bool multiLine, bool editableText) {
  // Six of these also have a table row for when they are not editable; block quotes and articles
  // have none and then end as AXUnknown.
  static constexpr std::array editedInPlace{ATSPI_ROLE_PARAGRAPH,    ATSPI_ROLE_SECTION,        ATSPI_ROLE_HEADING,
                                            ATSPI_ROLE_BLOCK_QUOTE,  ATSPI_ROLE_DOCUMENT_WEB,   ATSPI_ROLE_DOCUMENT_FRAME,
                                            ATSPI_ROLE_ARTICLE,      ATSPI_ROLE_STATIC};
  // Must run before the table: an editable paragraph becomes AXTextArea here, while a read-only
  // one falls through to its AXGroup row.
  if (editableText && std::ranges::find(editedInPlace, role) != editedInPlace.end()) return {"AXTextArea"};
  if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_DOCUMENT_TEXT ||
      role == ATSPI_ROLE_TERMINAL) {
    // The whole chain of conditions is the test of the conditional: an entry is an AXTextField
    // unless `multiLine` is set, while document text and terminals are an AXTextArea either way.
    return {multiLine || role == ATSPI_ROLE_DOCUMENT_TEXT || role == ATSPI_ROLE_TERMINAL ? "AXTextArea" : "AXTextField"};
  }
  auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.from == role; });
  return found != rows.end() ? found->to : MappedRole{"AXUnknown"};
}

}  // namespace kelvo::platform
