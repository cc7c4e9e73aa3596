#pragma once
// Reading other apps' accessibility elements. None of these calls fails:
// whatever goes wrong in the other app (no answer in time, no such attribute,
// a value of another type, an element that is gone) reads as nothing, the
// empty text or false, and callers decide on values only.
// Thread contract: stateless; callers run on the main thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "computer/platform/accessibility.h"

namespace kelvo {

using platform::Element;

// The attribute's value, or nothing.
std::optional<platform::AttributeValue> attr(const Element& element, std::string_view attribute);
// The attribute as non-empty plain text, or nothing.
std::optional<std::string> str(const Element& element, std::string_view attribute);
// The attribute as plain text, the empty text included; nothing when it cannot be read as text.
std::optional<std::string> plainText(const Element& element, std::string_view attribute);
// The element's rectangle as the app reports it (not normalised), or nothing.
std::optional<platform::Rect> frame(const Element& element);
// Whether the element is a password field.
bool secure(const Element& element);
// The first of its title, description, label, placeholder and help, cut to 200 characters.
std::string name(const Element& element);
// Its role, and "/" and its subrole when it has one; "AXUnknown" for no role.
std::string role(const Element& element);
// The process it belongs to; 0 when that cannot be told.
std::int32_t elementPid(const Element& element);
// Its parent element, or null.
Element parent(const Element& element);

// Roles of text fields.
const std::set<std::string, std::less<>>& textRoles();
// Roles of the elements a look lists for the assistant.
const std::set<std::string, std::less<>>& interactive();

}  // namespace kelvo
