/*
 * Carries out one input action in an approved app. act() settles the app, tests the state of the
 * screen and the user, then resolves the request's ref and coordinates into a Target that it hands
 * to the function for the action. Mouse clicks and typing repeat the state test close to the input
 * itself, because things may change while elements are looked up. Refusals leave as thrown
 * Failures.
 */
#include "computer/input/act.h"

#include <algorithm>

#include "common/characters.h"
#include "common/failure.h"
#include "common/json_members.h"
#include "computer/input/events.h"
#include "computer/input/text_entry.h"
#include "computer/observe/element_access.h"
#include "computer/observe/hit.h"
#include "computer/observe/observation_store.h"
#include "computer/observe/observe.h"
#include "computer/platform/platform.h"
#include "computer/protocol/approval.h"
#include "computer/protocol/permissions.h"

namespace kelvo {
namespace {

using Json = nlohmann::json;
using platform::Element;
using platform::Point;

constexpr int mostClicks = 3;
constexpr int mostScrollLines = 25;
constexpr std::size_t mostTypedCharacters = 2000;
// How long a field gets to take the focus before it is checked.
constexpr std::uint32_t focusPauseMicroseconds = 80000;
// How far up from the element at a point `hit` looks for the one it wants.
constexpr int ancestorsSearched = 30;

// What one act works on: the app, and the element and point the request names.
struct Target {
  std::int32_t pid;
  Element element;
  std::optional<Point> point;
};

std::string text(const Json& object, const char* member) {
  const std::string* found = textMember(object, member);
  return found ? *found : "";
}

// Exact comparison; a member absent from expect counts as the empty string, so it matches only an
// element whose role or name is empty too.
bool matches(const Element& element, const Json& expect) {
  return role(element) == text(expect, "role") && name(element) == text(expect, "name");
}

// Null means the request has no ref, which callers accept. A ref must come from a look at the same
// process and signer, so one taken before the app was restarted is stale. With a ref, expect is
// required, because the element's role or name may have changed since that look.
Element elementOf(const Json& request, std::int32_t pid) {
  auto reference = request.find("ref");
  if (reference == request.end() || !reference->is_string()) return nullptr;
  auto found = lookup(request["app"].get<std::string>(), reference->get<std::string>());
  if (!found || found->first->pid != pid || found->first->signer != request["signer"].get<std::string>()) {
    throw Failure("STALE", "that element is from an old look at the app; look again");
  }
  auto expect = request.find("expect");
  if (expect == request.end() || !expect->is_object() || !matches(found->second, *expect)) {
    throw Failure("STALE", "the element changed; look again");
  }
  return found->second;
}

// Needs both coordinates as numbers; otherwise there is no point. Unlike with a ref, expect is
// optional here; mouse clicks and scrolling test the point again through hit().
std::optional<Point> pointOf(const Json& request, std::int32_t pid) {
  auto x = request.find("x");
  auto y = request.find("y");
  if (x == request.end() || y == request.end() || !x->is_number() || !y->is_number()) return std::nullopt;
  Point point{x->get<double>(), y->get<double>()};
  auto expect = request.find("expect");
  if (expect != request.end() && expect->is_object()) {
    Element there = elementAt(point.x, point.y);
    if (!there || elementPid(there) != pid || !matches(there, *expect)) {
      throw Failure("STALE", "something else is at that point now; look again");
    }
  }
  return point;
}

void focus(const Target& target) {
  platform::current().appKit().activate(target.pid);
  platform::Accessibility& accessibility = platform::current().accessibility();
  if (Element front = window(accessibility.createApplication(target.pid), std::nullopt)) {
    accessibility.performAction(front, "AXRaise");
  }
}

void clickAction(const Json& request, const Target& target) {
  // Counts out of range are pulled in, not refused: 0 becomes 1 and 7 becomes 3.
  int count = static_cast<int>(std::clamp<std::int64_t>(integerMember(request, "count").value_or(1), 1, mostClicks));
  const std::string* buttonMember = textMember(request, "button");
  std::string button = buttonMember ? *buttonMember : "left";
  // A single left click is first tried as an accessibility press, which needs no screen position.
  // If the element does not take it, the code goes on to a mouse click.
  if (target.element && count == 1 && button == "left" &&
      platform::current().accessibility().performAction(target.element, "AXPress")) {
    return;
  }
  std::optional<Point> point = target.point;
  if (!point && target.element) {
    if (std::optional<platform::Rect> rect = frame(target.element)) point = center(*rect);
  }
  if (!point) throw Failure("BAD_PARAMS", "ref or x, y");
  if (!hit(*point, target.pid, target.element)) throw Failure("STALE", "something else is under that point now");
  // Looking up the element and its frame takes time, in which the user may have started working,
  // so the state is tested again right before the mouse click.
  check();
  click(*point, button, count);
}

void typeAction(const Json& request, const Target& target) {
  auto typed = request.find("text");
  if (typed == request.end() || !typed->is_string() ||
      characterCount(typed->get_ref<const std::string&>()) > mostTypedCharacters) {
    throw Failure("BAD_PARAMS", "text \u2264 2000");
  }
  platform::Accessibility& accessibility = platform::current().accessibility();
  Element field;
  if (target.element) {
    if (!textRoles().contains(str(target.element, "AXRole").value_or("")) || secure(target.element)) {
      throw Failure("FORBIDDEN", "Kelvo types only into text fields (never password fields)");
    }
    // The result of asking for the focus is not relied on: after the pause, focusedTextWithin()
    // decides whether there is a focused field to type into.
    accessibility.setAttributeValue(target.element, "AXFocused", true);
    platform::current().cLibrary().sleepMicroseconds(focusPauseMicroseconds);
    field = focusedTextWithin(target.pid, target.element);
    if (!field) throw Failure("STALE", "the text field is not focused; look again");
  } else {
    field = focusedText(target.pid);
    if (!field) throw Failure("STALE", "the text field is not focused; look again");
  }
  // The focus is read before the guards: probing for another client's
  // keyboard grab can make the app drop its focus for a moment.
  insertText(typed->get<std::string>(), field, target.pid, [&] {
    if (!focusStillOn(target.pid, field)) throw Failure("STALE", "the focus moved; Kelvo stopped typing");
    check();
  });
}

void keyAction(const Json& request, const Target& target) {
  auto [keyCode, flags] = combo(text(request, "keys"));
  if (target.element && secure(target.element)) throw Failure("FORBIDDEN", "a password field");
  platform::CoreGraphics& graphics = platform::current().graphics();
  // The modifiers travel as flags on both events; no separate presses of modifier keys are sent
  // here.
  std::optional<platform::Event> down = graphics.createKeyboardEvent(source(), keyCode, true);
  std::optional<platform::Event> up = graphics.createKeyboardEvent(source(), keyCode, false);
  if (down) down->flags = flags;
  if (up) up->flags = flags;
  post(down, target.pid);
  post(up, target.pid);
}

void scrollAction(const Json& request, const Target& target) {
  auto lines = [&](const char* member) {
    // A request for 100 lines becomes 25, -100 becomes -25, and an absent member is 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(integerMember(request, member).value_or(0), -mostScrollLines, mostScrollLines));
  };
  std::int32_t dx = lines("dx"), dy = lines("dy");
  std::optional<Point> point = target.point;
  if (!point && target.element) {
    if (std::optional<platform::Rect> rect = frame(target.element)) point = center(*rect);
  }
  // Passing no element accepts any part of the app under the point, even when the place came from
  // a ref.
  if (!point || !hit(*point, target.pid, nullptr)) throw Failure("STALE", "that place is not in the app now");
  platform::CoreGraphics& graphics = platform::current().graphics();
  // The vertical distance goes first, because the first wheel of a scroll event is the vertical
  // one.
  std::optional<platform::Event> scroll = graphics.createScrollWheelEvent(source(), dy, dx);
  if (scroll) {
    scroll->location = *point;
    scroll->integerFields[platform::eventSourceUserData] = kelvoTag;
  }
  lastPost = platform::current().foundation().now();
  if (scroll) graphics.post(*scroll);
}

}  // namespace

// The first condition met decides the code, so a locked screen is reported as LOCKED even if the
// user is also active.
void check() {
  if (screenLocked()) throw Failure("LOCKED", "the screen is locked");
  if (platform::current().carbon().isSecureEventInputEnabled()) {
    throw Failure("SECURE_INPUT", "a password field is active: Kelvo does not type now");
  }
  if (userActive()) throw Failure("USER_ACTIVE", "the user is using the computer: Kelvo waits");
}

bool hit(Point point, std::int32_t pid, const Element& within) {
  if (!pointAllowed(point.x, point.y)) return false;
  Element element = elementAt(point.x, point.y);
  if (!element || elementPid(element) != pid) return false;
  if (!within) return true;
  platform::Accessibility& accessibility = platform::current().accessibility();
  // The element at a point may lie deeper than the one wanted: over a button's label it can be the
  // label, and the button is then found one step up. The bound ends the walk in very deep trees,
  // with the answer false.
  for (int examined = 0; element && examined < ancestorsSearched; ++examined) {
    if (accessibility.equal(element, within)) return true;
    element = parent(element);
  }
  return false;
}

Json act(const Json& request) {
  platform::RunningApplication running = approvedApp(request);
  auto action = request.find("action");
  if (action == request.end() || !action->is_string()) throw Failure("BAD_PARAMS", "action");
  // Tested before the element and point are resolved, so LOCKED or USER_ACTIVE takes precedence
  // over STALE.
  check();
  Target target{running.processIdentifier, nullptr, std::nullopt};
  target.element = elementOf(request, target.pid);
  target.point = pointOf(request, target.pid);
  const std::string& name = action->get_ref<const std::string&>();
  if (name == "focus") {
    focus(target);
  } else if (name == "click") {
    clickAction(request, target);
  } else if (name == "type") {
    typeAction(request, target);
  } else if (name == "key") {
    keyAction(request, target);
  } else if (name == "scroll") {
    scrollAction(request, target);
  } else {
    throw Failure("BAD_PARAMS", "unknown action");
  }
  // Means that no test threw; whether the app reacted is not known here.
  return {{"done", true}};
}

}  // namespace kelvo
