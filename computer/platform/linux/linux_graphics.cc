/*
 * Builds events as plain values and turns them into pointer, button, wheel and key input only when
 * they are posted. Creating and posting share one condition, the input taken from the display
 * server at construction: without it no event is made and nothing is posted. Posting to a process
 * first checks who owns the active window, then goes the common way or types the event's text.
 * Lock state and idle time are asked for on each call.
 */
#include "computer/platform/linux/linux_graphics.h"

#include <cstdlib>

#include <unicode/unistr.h>

#include "computer/platform/linux/key_map.h"
#include "computer/platform/linux/session_bus.h"

namespace kelvo::platform {
namespace {

// X buttons: 1 left, 3 right; the wheel is buttons 4 (up), 5 (down), 6 (left) and 7 (right).
constexpr unsigned int leftButton = 1, rightButton = 3, wheelUp = 4, wheelDown = 5, wheelLeft = 6, wheelRight = 7;

CFEntry flag(const char* key, bool value) { return {CFValue{std::string(key)}, CFValue{value}}; }

// Turns UTF-16 units into whole code points. moveIndex32 steps over a surrogate pair at once, so
// D83D DE00 becomes the single character U+1F600.
std::u32string characters(const std::u16string& units) {
  icu::UnicodeString text(units.data(), static_cast<int32_t>(units.size()));
  std::u32string found;
  for (int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
    found.push_back(static_cast<char32_t>(text.char32At(index)));
  }
  return found;
}

// One line is one press and release of a wheel button, and the sign picks which. With lines = -3
// the `negative` button is clicked three times; 0 clicks nothing.
void wheel(SyntheticInput& input, std::int32_t lines, unsigned int positive, unsigned int negative) {
  for (std::int32_t turn = 0; turn < std::abs(lines); ++turn) {
    input.button(lines > 0 ? positive : negative, true);
    input.button(lines > 0 ? positive : negative, false);
  }
}

}  // namespace

// The session in the shape the lock check reads: locked, and whether the
// session is the one in front of the user. Nothing when neither logind nor a
// screen saver can tell, so the screen counts as locked. A lock screen the
// display server already shows counts before they say so.
std::optional<CFValue> LinuxGraphics::sessionDictionary() {
  // Only a definite yes counts here; an unknown answer leaves the decision to the services below.
  bool lockShown = display_.lockScreenShown() == true;
  if (std::optional<SessionState> session = loginSession()) {
    return CFValue{CFDictionary{flag("CGSSessionScreenIsLocked", session->locked || lockShown),
                                flag("kCGSSessionOnConsoleKey", session->active)}};
  }
  // Asked only when logind gives no session. The saver tells nothing about which session is in
  // front, so this dictionary has no console key.
  if (std::optional<bool> saver = screenSaverActive()) {
    return CFValue{CFDictionary{flag("CGSSessionScreenIsLocked", *saver || lockShown)}};
  }
  return std::nullopt;
}

double LinuxGraphics::secondsSinceLastInputEvent() {
  std::optional<double> idle = display_.idleMilliseconds();
  return idle ? *idle / 1000 : 0;  // unknown counts as input just now: nothing is posted
}

std::optional<Event> LinuxGraphics::createMouseEvent(const EventSource&, EventType type, Point at, MouseButton button) {
  if (!input_) return std::nullopt;
  return Event{.type = type, .location = at, .button = button};
}

std::optional<Event> LinuxGraphics::createKeyboardEvent(const EventSource&, std::uint16_t keyCode, bool down) {
  if (!input_) return std::nullopt;
  return Event{.type = down ? EventType::keyDown : EventType::keyUp, .keyCode = keyCode};
}

std::optional<Event> LinuxGraphics::createScrollWheelEvent(const EventSource&, std::int32_t verticalLines,
                                                           std::int32_t horizontalLines) {
  if (!input_) return std::nullopt;
  return Event{.type = EventType::scrollWheel, .verticalLines = verticalLines, .horizontalLines = horizontalLines};
}

std::optional<Event> LinuxGraphics::createEvent() {
  std::optional<Point> at = input_ ? input_->pointer() : std::nullopt;
  if (!at) return std::nullopt;
  return Event{.location = *at};
}

void LinuxGraphics::post(const Event& event) {
  if (!input_) return;
  switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp: {
      bool down = event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown;
      // Only a press moves the pointer. A release happens wherever the pointer is then, whatever
      // location the event carries.
      if (down) input_->movePointer(event.location);
      // The type gives the direction and `button` gives the button, so the two have to agree: a
      // rightMouseDown carrying the left button would press the left one.
      input_->button(event.button == MouseButton::right ? rightButton : leftButton, down);
      break;
    }
    case EventType::scrollWheel:
      // The wheel acts on what lies under the pointer, so the move comes first.
      // createScrollWheelEvent sets no location; the caller has to fill it in before posting.
      input_->movePointer(event.location);
      wheel(*input_, event.verticalLines, wheelUp, wheelDown);
      wheel(*input_, event.horizontalLines, wheelLeft, wheelRight);
      break;
    case EventType::keyDown:
    case EventType::keyUp:
      // A key code without a Linux counterpart is dropped silently.
      if (std::optional<KeyStroke> stroke = linuxStroke(event.keyCode, event.flags)) {
        input_->stroke(*stroke, event.type == EventType::keyDown);
      }
      break;
    case EventType::null:
      break;
  }
}

bool LinuxGraphics::canType(const std::u16string& text) { return input_ && input_->canType(characters(text)); }

bool LinuxGraphics::postToPid(std::int32_t pid, const Event& event) {
  if (!input_) return false;
  std::optional<ClientWindow> active = display_.activeClient();
  // An active window whose process is unknown matches no pid, so nothing is posted.
  if (!active || active->pid != pid) return false;
  if (event.unicode.empty()) {
    // The text of an event is typed whole on its key-down. The key-up posts nothing, as typing
    // there would enter the text twice, yet it still returns true: the result says the app was in
    // front, not that input arrived.
    post(event);
  } else if (event.type == EventType::keyDown) {
    input_->type(characters(event.unicode));
  }
  return true;
}

}  // namespace kelvo::platform
