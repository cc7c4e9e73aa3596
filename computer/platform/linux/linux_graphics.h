#pragma once
// The X server as the window server: pictures need no consent on X11 (every
// client of the display may read it), the session's lock state comes from
// logind, else from the screen saver service, and the idle time from the
// server. Synthetic input is not made on this desktop yet: no event is
// created, so nothing is ever posted.
// Thread contract: every method may be called from any thread.

#include "computer/platform/core_graphics.h"
#include "computer/platform/linux/x_display.h"

namespace kelvo::platform {

class LinuxGraphics final : public CoreGraphics {
 public:
  explicit LinuxGraphics(XDisplay& display) : display_(display) {}

  bool preflightScreenCaptureAccess() override { return true; }
  bool requestScreenCaptureAccess() override { return true; }
  std::optional<CFValue> sessionDictionary() override;

  EventSource createEventSource() override { return nullptr; }
  double secondsSinceLastInputEvent() override;
  std::optional<Event> createMouseEvent(const EventSource&, EventType, Point, MouseButton) override { return {}; }
  std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t, bool) override { return {}; }
  std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t, std::int32_t) override { return {}; }
  std::optional<Event> createEvent() override { return {}; }
  void post(const Event&) override {}
  void postToPid(std::int32_t, const Event&) override {}

 private:
  XDisplay& display_;
};

}  // namespace kelvo::platform
