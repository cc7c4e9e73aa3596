/*
 * Turns key names and screen points into synthetic input, posts it, and tells it apart from the
 * user's own by timing. combo gives the key code and flags for a keyboard event, post delivers
 * such an event to one process, and click builds and posts its mouse events itself, naming no
 * process. Both posting paths write kelvoTag into the event and the time into lastPost, which
 * userActive later compares with the system's idle time. The platform must be loaded before these
 * functions are used.
 */
#include "computer/input/events.h"

#include <algorithm>
#include <cmath>

#include "common/failure.h"
#include "computer/platform/platform.h"
#include "computer/protocol/permissions.h"

namespace kelvo {
namespace {

using platform::EventType;

// Input this recent may be the user's.
constexpr double activeWindowSeconds = 2.0;
// Input this close to the helper's own last post is taken to be that post.
constexpr double ownPostSlackSeconds = 0.15;
// Pause after each click pair, so that apps see separate clicks.
constexpr std::uint32_t clickPauseMicroseconds = 40000;

const std::pair<const char*, std::uint64_t> modifiers[] = {
    {"cmd", platform::flagCommand}, {"shift", platform::flagShift}, {"alt", platform::flagAlternate},
    {"ctrl", platform::flagControl}};

std::chrono::system_clock::time_point now() { return platform::current().foundation().now(); }

}  // namespace

std::chrono::system_clock::time_point lastPost = std::chrono::system_clock::time_point::min();

// Created on the first call and shared by every later one, so the keyboard and mouse events all
// come from the same source.
const platform::EventSource& source() {
  static const platform::EventSource made = platform::current().graphics().createEventSource();
  return made;
}

const std::map<std::string, std::uint16_t, std::less<>>& keyCodes() {
  static const std::map<std::string, std::uint16_t, std::less<>> codes{
      {"a", 0},       {"s", 1},        {"f", 3},       {"z", 6},        {"x", 7},         {"c", 8},
      {"v", 9},       {"b", 11},       {"q", 12},      {"w", 13},       {"y", 16},        {"i", 34},
      {"u", 32},      {"n", 45},       {"enter", 36},  {"tab", 48},     {"space", 49},    {"backspace", 51},
      {"esc", 53},    {"delete", 117}, {"home", 115},  {"end", 119},    {"pageup", 116},  {"pagedown", 121},
      {"left", 123},  {"right", 124},  {"down", 125},  {"up", 126}};
  return codes;
}

// Matching is on the whole string, so the order of modifiers counts: cmd+shift+z is in the set,
// shift+cmd+z is not. Letters appear only behind cmd or ctrl, never alone, so plain text cannot be
// entered through this list.
const std::set<std::string, std::less<>>& allowedKeys() {
  static const std::set<std::string, std::less<>> allowed = [] {
    std::set<std::string, std::less<>> keys{"tab",       "esc",    "enter",        "backspace",    "delete",
                                            "space",     "shift+tab", "ctrl+y",   "shift+delete", "shift+backspace"};
    const char* navigation[] = {"left", "right", "up", "down", "home", "end", "pageup", "pagedown"};
    for (const char* key : navigation) {
      keys.insert(key);
      for (const char* prefix : {"shift", "alt", "alt+shift", "cmd", "cmd+shift", "ctrl", "ctrl+shift"}) {
        keys.insert(std::string(prefix) + "+" + key);
      }
    }
    for (const char* prefix : {"cmd", "ctrl"}) {
      for (const char* key : {"c", "x", "v", "z", "a", "s", "f", "n", "b", "i", "u", "shift+z", "enter", "backspace",
                              "delete", "q", "w"}) {
        keys.insert(std::string(prefix) + "+" + key);
      }
    }
    return keys;
  }();
  return allowed;
}

void post(const std::optional<platform::Event>& event, std::int32_t pid) {
  if (!event) return;
  platform::Event tagged = *event;
  tagged.integerFields[platform::eventSourceUserData] = kelvoTag;
  // Set before delivery is tried, so a post that then fails still counts as the helper's last one.
  // A missing event has returned earlier and leaves the time as it was.
  lastPost = now();
  if (!platform::current().graphics().postToPid(pid, tagged)) {
    // A lock screen that came up takes the front from every app.
    if (screenLocked()) throw Failure("LOCKED", "the screen is locked");
    throw Failure("STALE", "the app is not in front any more; look again");
  }
}

// Both ages are measured back from now. If the last post was 0.50 s ago and the system reports
// 0.55 s of idle time, the gap of 0.05 s is within the slack and the input was the helper's. With
// 0.10 s of idle time the gap is 0.40 s, so something newer came from the user.
bool userActive() {
  double idle = platform::current().graphics().secondsSinceLastInputEvent();
  if (idle >= activeWindowSeconds) return false;
  // This test must come before the subtraction, which would overflow with the earliest time point.
  if (lastPost == std::chrono::system_clock::time_point::min()) return true;  // never posted: the input was the user's
  double sincePost = std::chrono::duration<double>(now() - lastPost).count();
  return std::abs(idle - sincePost) > ownPostSlackSeconds;
}

std::pair<std::uint16_t, std::uint64_t> combo(const std::string& keys) {
  if (!allowedKeys().contains(keys)) throw Failure("FORBIDDEN", "that key is not allowed");
  std::uint64_t flags = 0;
  std::optional<std::uint16_t> key;
  // Cuts the string at each plus sign. For cmd+shift+z the parts start at 0, 4 and 10. With no
  // further plus sign, end becomes the length, 11, so the next start is 12 and the loop stops.
  for (std::size_t start = 0, end; start <= keys.size(); start = end + 1) {
    end = std::min(keys.find('+', start), keys.size());
    std::string_view part = std::string_view(keys).substr(start, end - start);
    if (part.empty()) continue;
    auto modifier = std::find_if(std::begin(modifiers), std::end(modifiers), [&](const auto& m) { return part == m.first; });
    if (modifier != std::end(modifiers)) {
      flags |= modifier->second;
    } else {
      auto code = keyCodes().find(part);
      // An unknown name clears the key instead of keeping an earlier one, so the check after the
      // loop refuses the combination.
      key = code != keyCodes().end() ? std::optional<std::uint16_t>(code->second) : std::nullopt;
    }
  }
  if (!key) throw Failure("FORBIDDEN", "that key is not allowed");
  return {*key, flags};
}

platform::Point center(const platform::Rect& rect) { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }

void click(platform::Point at, const std::string& button, int count) {
  bool right = button == "right";
  EventType downType = right ? EventType::rightMouseDown : EventType::leftMouseDown;
  EventType upType = right ? EventType::rightMouseUp : EventType::leftMouseUp;
  platform::MouseButton mouseButton = right ? platform::MouseButton::right : platform::MouseButton::left;
  platform::CoreGraphics& graphics = platform::current().graphics();
  // The click state carries the pair's number: with count 2 the first pair has 1 and the second 2,
  // which is how apps recognise a double click. A count of zero posts nothing.
  for (int state = 1; state <= count; ++state) {
    std::optional<platform::Event> events[] = {graphics.createMouseEvent(source(), downType, at, mouseButton),
                                               graphics.createMouseEvent(source(), upType, at, mouseButton)};
    for (auto& event : events) {
      if (!event) continue;
      event->integerFields[platform::mouseEventClickState] = state;
      event->integerFields[platform::eventSourceUserData] = kelvoTag;
    }
    // Taken just before the pair goes out, so that the idle time seen by userActive matches it.
    lastPost = now();
    for (const auto& event : events) {
      if (event) graphics.post(*event);
    }
    platform::current().cLibrary().sleepMicroseconds(clickPauseMicroseconds);
  }
}

}  // namespace kelvo
