#pragma once
// The display server as the window server: pictures need no consent (any
// client of an X display may read it; GNOME's screen-cast service asks the
// user nothing), the session's lock state comes from logind, else from the
// screen saver service, and the idle time from the display server. Events are
// posted through its input, which cannot post to one process: input goes
// wherever the focus is, so an event for one app is posted only while that app
// owns the active window.
// Thread contract: every method may be called from any thread.

#include "computer/platform/core_graphics.h"
#include "computer/platform/linux/display_server.h"

namespace kelvo::platform {

class LinuxGraphics final : public CoreGraphics {
 public:
  // Without the display server's input (a display without XTest) no event is made.
  explicit LinuxGraphics(DisplayServer& display) : display_(display), input_(display.input()) {}

  bool preflightScreenCaptureAccess() override { return true; }
  bool requestScreenCaptureAccess() override { return true; }
  std::optional<CFValue> sessionDictionary() override;

  EventSource createEventSource() override { return nullptr; }
  double secondsSinceLastInputEvent() override;
  std::optional<Event> createMouseEvent(const EventSource&, EventType type, Point at, MouseButton button) override;
  std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t keyCode, bool down) override;
  std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t verticalLines,
                                              std::int32_t horizontalLines) override;
  std::optional<Event> createEvent() override;
  void post(const Event& event) override;
  bool canType(const std::u16string& text) override;
  bool postToPid(std::int32_t pid, const Event& event) override;

 private:
  DisplayServer& display_;
  SyntheticInput* input_;
};

}  // namespace kelvo::platform
