#pragma once
// The X server as the window server: pictures need no consent on X11 (every
// client of the display may read it), the session's lock state comes from
// logind, else from the screen saver service, and the idle time from the
// server. Events are posted through XTest. X11 cannot post to one process:
// input goes wherever the focus is, so an event for one app is posted only
// while that app owns the active window.
// Thread contract: every method may be called from any thread.

#include "computer/platform/core_graphics.h"
#include "computer/platform/linux/x_display.h"
#include "computer/platform/linux/x_input.h"

namespace kelvo::platform {

class LinuxGraphics final : public CoreGraphics {
 public:
  // `input` may be null (a display without XTest): then no event is made.
  LinuxGraphics(XDisplay& display, XInput* input) : display_(display), input_(input) {}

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
  bool postToPid(std::int32_t pid, const Event& event) override;

 private:
  XDisplay& display_;
  XInput* input_;
};

}  // namespace kelvo::platform
