#pragma once
// The window server: the screen-recording permission, the login session, and
// synthetic input events.
// Thread contract: every method may be called from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "computer/platform/core_foundation.h"
#include "computer/platform/geometry.h"

namespace kelvo::platform {

enum class EventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  keyDown = 10,
  keyUp = 11,
  scrollWheel = 22,
};

enum class MouseButton : std::uint32_t { left = 0, right = 1 };

// Integer fields of an event.
inline constexpr std::uint32_t mouseEventClickState = 1;
inline constexpr std::uint32_t eventSourceUserData = 42;

// Flag bits of the modifier keys.
inline constexpr std::uint64_t flagCommand = 0x100000;
inline constexpr std::uint64_t flagShift = 0x20000;
inline constexpr std::uint64_t flagAlternate = 0x80000;
inline constexpr std::uint64_t flagControl = 0x40000;

struct EventSourceObject {
  virtual ~EventSourceObject() = default;
};
using EventSource = std::shared_ptr<const EventSourceObject>;

// One synthetic event, made by the window server and filled in by the helper.
struct Event {
  EventType type = EventType::null;
  Point location;
  MouseButton button = MouseButton::left;
  std::uint16_t keyCode = 0;
  std::uint64_t flags = 0;
  std::u16string unicode;  // the characters a key event types instead of its key's own
  std::int32_t verticalLines = 0;
  std::int32_t horizontalLines = 0;
  std::map<std::uint32_t, std::int64_t> integerFields;
};

class CoreGraphics {
 public:
  virtual ~CoreGraphics() = default;
  // Whether the helper may record the screen, without asking.
  virtual bool preflightScreenCaptureAccess() = 0;
  // The same answer, but the system may prompt the user when undecided.
  virtual bool requestScreenCaptureAccess() = 0;
  // The current session's dictionary, or nothing outside a graphical session.
  virtual std::optional<CFValue> sessionDictionary() = 0;

  // An event source of the helper's own (private state); may be null.
  virtual EventSource createEventSource() = 0;
  // Seconds since the last input event of any kind reached the system.
  virtual double secondsSinceLastInputEvent() = 0;
  // New events; nothing when the system cannot make one.
  virtual std::optional<Event> createMouseEvent(const EventSource& source, EventType type, Point at,
                                                MouseButton button) = 0;
  virtual std::optional<Event> createKeyboardEvent(const EventSource& source, std::uint16_t keyCode, bool down) = 0;
  virtual std::optional<Event> createScrollWheelEvent(const EventSource& source, std::int32_t verticalLines,
                                                      std::int32_t horizontalLines) = 0;
  // An empty event, located where the pointer is.
  virtual std::optional<Event> createEvent() = 0;
  // Posts as if from the hardware: it lands on whatever is at its location.
  virtual void post(const Event& event) = 0;
  // Whether keyboard events can carry every character of the text: a desktop
  // that types through the user's keyboard layout types only what it has.
  virtual bool canType(const std::u16string& text) = 0;
  // Posts to one process only. False when the system cannot deliver it to
  // that process alone (a desktop that sends input wherever the focus is,
  // while another app has it): then nothing was posted.
  virtual bool postToPid(std::int32_t pid, const Event& event) = 0;
};

// Secure keyboard entry.
class Carbon {
 public:
  virtual ~Carbon() = default;
  // True while some app has secure keyboard entry on (a password field has the focus).
  virtual bool isSecureEventInputEnabled() = 0;
};

}  // namespace kelvo::platform
