/*
 * Reads accessibility attributes and reduces every failure to an empty result. All attribute reads
 * pass through attr, which answers nothing for a null element. attrAs adds the type check, and str
 * also turns empty text into nothing, so the functions built on them can chain reads without
 * testing each step.
 */
#include "computer/observe/element_access.h"

#include "common/characters.h"
#include "computer/platform/platform.h"

namespace kelvo {
namespace {

// Names longer than this are noise to the assistant.
constexpr std::size_t maxNameCharacters = 200;

// A value of another type gives nothing instead of throwing, because get_if returns null on a
// mismatch.
template <typename T>
std::optional<T> attrAs(const Element& element, std::string_view attribute) {
  std::optional<platform::AttributeValue> value = attr(element, attribute);
  const T* held = value ? std::get_if<T>(&*value) : nullptr;
  return held ? std::optional<T>(*held) : std::nullopt;
}

}  // namespace

std::optional<platform::AttributeValue> attr(const Element& element, std::string_view attribute) {
  if (!element) return std::nullopt;
  return platform::current().accessibility().copyAttributeValue(element, attribute);
}

std::optional<std::string> str(const Element& element, std::string_view attribute) {
  std::optional<std::string> text = attrAs<std::string>(element, attribute);
  return text && !text->empty() ? text : std::nullopt;
}

// Keeps empty text apart from unreadable text, which str merges. insertText depends on this to
// verify what an empty field receives.
std::optional<std::string> plainText(const Element& element, std::string_view attribute) {
  return attrAs<std::string>(element, attribute);
}

std::optional<platform::Rect> frame(const Element& element) {
  // One question where the app answers the whole frame, two otherwise.
  if (std::optional<platform::Rect> whole = attrAs<platform::Rect>(element, "AXFrame")) return whole;
  std::optional<platform::AttributeValue> position = attr(element, "AXPosition");
  // Without a position the size is not asked for, which saves a call to the other app.
  if (!position) return std::nullopt;
  std::optional<platform::AttributeValue> size = attr(element, "AXSize");
  const auto* point = std::get_if<platform::Point>(&*position);
  const auto* extent = size ? std::get_if<platform::Size>(&*size) : nullptr;
  if (point == nullptr || extent == nullptr) return std::nullopt;
  return platform::Rect{point->x, point->y, extent->width, extent->height};
}

// The marker is accepted as subrole or as role. An attribute that cannot be read compares unequal,
// so an unreadable element counts as not secure.
bool secure(const Element& element) {
  if (str(element, "AXSubrole") == "AXSecureTextField") return true;
  return str(element, "AXRole") == "AXSecureTextField";
}

// Empty attributes are passed over: with an empty title and the description Send, the result is
// Send. Reading stops at the first text found.
std::string name(const Element& element) {
  for (const char* attribute : {"AXTitle", "AXDescription", "AXLabel", "AXPlaceholderValue", "AXHelp"}) {
    if (std::optional<std::string> text = str(element, attribute)) return firstCharacters(*text, maxNameCharacters);
  }
  return {};
}

// The result may be joined, as in AXTextField/AXSecureTextField, so it does not match the role
// sets below. Look those up with the plain AXRole value.
std::string role(const Element& element) {
  std::string main = str(element, "AXRole").value_or("AXUnknown");
  std::optional<std::string> sub = str(element, "AXSubrole");
  return sub ? main + "/" + *sub : main;
}

std::int32_t elementPid(const Element& element) {
  if (!element) return 0;
  return platform::current().accessibility().pid(element).value_or(0);
}

// Null both at the top of the tree and on a failed read, which ends a climb such as the one in
// owningControl.
Element parent(const Element& element) { return attrAs<Element>(element, "AXParent").value_or(nullptr); }

const std::set<std::string, std::less<>>& textRoles() {
  static const std::set<std::string, std::less<>> roles{"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
  return roles;
}

// Includes AXWebArea, so code climbing to a control has to stop at web areas before it consults
// this set, as owningControl does.
const std::set<std::string, std::less<>>& interactive() {
  static const std::set<std::string, std::less<>> roles{
      "AXButton", "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXMenuButton", "AXMenuItem", "AXTextField",
      "AXTextArea", "AXComboBox", "AXSlider", "AXLink", "AXTab", "AXCell", "AXRow", "AXDisclosureTriangle",
      "AXIncrementor", "AXSearchField", "AXSegmentedControl", "AXSwitch", "AXToggle", "AXWebArea"};
  return roles;
}

}  // namespace kelvo
