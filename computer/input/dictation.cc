/*
 * Reads the selected text of the focused element, and types dictated text into a field chosen
 * beforehand. Dictation takes two requests: dictateTarget() remembers the field in front, and
 * dictateType() uses it up, typing only if that same field still has the focus. The remembered
 * field is the state the two share.
 */
#include "computer/input/dictation.h"

#include <optional>
#include <utility>

#include "common/characters.h"
#include "common/failure.h"
#include "computer/input/text_entry.h"
#include "computer/observe/element_access.h"
#include "computer/platform/platform.h"
#include "computer/protocol/permissions.h"
#include "computer/protocol/refusal.h"

namespace kelvo {
namespace {

using Json = nlohmann::json;
using platform::Element;

constexpr std::size_t mostSelectedCharacters = 20000;
constexpr std::size_t mostDictatedCharacters = 2000;

// The field that was in front at the last dictate-target, until a dictate-type uses it.
std::optional<std::pair<std::int32_t, Element>> dictationTarget;

bool trusted() { return platform::current().accessibility().isProcessTrusted(); }
bool secureInput() { return platform::current().carbon().isSecureEventInputEnabled(); }

Element focusedElement(const Element& of) {
  std::optional<platform::AttributeValue> focused = attr(of, "AXFocusedUIElement");
  const Element* element = focused ? std::get_if<Element>(&*focused) : nullptr;
  return element ? *element : nullptr;
}

// Not empty, at most 2000 characters, and no control character: no line break, no tab.
bool oneLine(const Json& text) {
  if (!text.is_string() || text.get_ref<const std::string&>().empty()) return false;
  const std::string& value = text.get_ref<const std::string&>();
  // Bytes are read as unsigned because non-ASCII characters in UTF-8 consist of bytes from 0x80
  // up: é is C3 A9 and passes, while as signed values both would be negative and fall below 0x20.
  for (unsigned char byte : value) {
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return characterCount(value) <= mostDictatedCharacters;
}

bool stillInFront(std::int32_t pid, const Element& field) {
  std::optional<platform::RunningApplication> front = platform::current().appKit().frontmostApplication();
  return front && front->processIdentifier == pid && focusStillOn(pid, field);
}

}  // namespace

// Missing permission and password fields are answered with empty text and a flag that says why,
// not with a Failure. Empty text without a flag means that nothing is focused or no selected text
// was found.
Json selectedText() {
  if (!trusted()) return {{"text", ""}, {"available", false}};
  if (secureInput()) return {{"text", ""}, {"secure", true}};
  Element focused = focusedElement(platform::current().accessibility().createSystemWide());
  if (!focused) return {{"text", ""}};
  if (secure(focused)) return {{"text", ""}, {"secure", true}};
  std::optional<platform::AttributeValue> selection = attr(focused, "AXSelectedText");
  const std::string* text = selection ? std::get_if<std::string>(&*selection) : nullptr;
  return {{"text", text ? firstCharacters(*text, mostSelectedCharacters) : ""}};
}

Json dictateTarget() {
  // Cleared first, so when this look finds no field, a later dictate-type cannot use the field of
  // an earlier one.
  dictationTarget.reset();
  if (!trusted()) return {{"field", false}};
  std::optional<platform::RunningApplication> front = platform::current().appKit().frontmostApplication();
  if (!front) return {{"field", false}};
  std::int32_t pid = front->processIdentifier;
  if (refusedID(front->bundleIdentifier.value_or(""), pid)) return {{"field", false}, {"refused", true}};
  if (secureInput()) return {{"field", false}, {"secure", true}};
  Element focused = focusedElement(platform::current().accessibility().createApplication(pid));
  // Tested on whatever has the focus before asking for a text field, so a password field is
  // reported as secure and not merely as no field.
  if (focused && secure(focused)) return {{"field", false}, {"secure", true}};
  Element field = focusedText(pid);
  if (!field) return {{"field", false}};
  dictationTarget.emplace(pid, field);
  return {{"field", true}};
}

Json dictateType(const Json& request) {
  if (!trusted()) throw Failure("PERMISSION_NEEDED", "Accessibility is not allowed");
  auto text = request.find("text");
  if (text == request.end() || !oneLine(*text)) throw Failure("BAD_PARAMS", "text: one line, 1\u20132000 characters");
  if (!dictationTarget) throw Failure("NO_FIELD", "no text field was in front");
  // Taken out before the remaining tests, so one target serves one attempt: after a STALE failure,
  // a second dictate-type gets NO_FIELD. Unfit text, refused above, leaves the target in place for
  // another try.
  auto [pid, field] = std::move(*dictationTarget);
  dictationTarget.reset();
  std::optional<platform::RunningApplication> front = platform::current().appKit().frontmostApplication();
  if (!front || front->processIdentifier != pid) throw Failure("STALE", "another app is in front now");
  if (refusedID(front->bundleIdentifier.value_or(""), pid)) throw Failure("APP_REFUSED", "Kelvo does not type into this app");
  if (secureInput()) throw Failure("SECURE_FIELD", "a password field is active");
  Element focused = focusedText(pid);
  if (!focused || !platform::current().accessibility().equal(focused, field)) throw Failure("STALE", "the focus moved");
  // The guard repeats the secure-entry, front-app and focus tests, since each may change once
  // typing begins, and adds the locked screen. Unlike check() for the act request, it does not ask
  // whether the user is active.
  insertText(text->get<std::string>(), field, pid, [&, pid = pid, field = field] {
    if (screenLocked()) throw Failure("LOCKED", "the screen is locked");
    if (secureInput()) throw Failure("SECURE_FIELD", "a password field is active");
    if (!stillInFront(pid, field)) throw Failure("STALE", "the focus moved; Kelvo stopped typing");
  });
  return {{"typed", true}};
}

}  // namespace kelvo
