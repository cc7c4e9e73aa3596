#pragma once
// AT-SPI roles in the terms of the accessibility roles the helper knows.
// docs/linux-desktop.md has the table for users.
// Thread contract: pure functions.

#include <optional>
#include <string_view>

#include <atspi/atspi.h>

namespace kelvo::platform {

struct MappedRole {
  std::string_view role;
  std::optional<std::string_view> subrole;
};

// `multiLine` tells a text area from a text field. `editableText` (an
// editable element with text) makes the parts of documents that are edited in
// place, as paragraphs of a word processor or of a web page are, text areas.
MappedRole mappedRole(AtspiRole role, bool multiLine, bool editableText);

}  // namespace kelvo::platform
