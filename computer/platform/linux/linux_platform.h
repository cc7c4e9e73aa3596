#pragma once
// The real Linux desktop: its display server (X11, or GNOME on Wayland) for
// apps, windows, screens, pictures, input and the idle time; AT-SPI for other
// apps' elements; D-Bus for the accessibility switch and the screen lock; the
// executables' digests for code identity.
// docs/linux-desktop.md tells users what works and how it is mapped.
// Thread contract: every method may be called from any thread.

#include <chrono>
#include <memory>
#include <mutex>

#include "computer/platform/linux/linux_accessibility.h"
#include "computer/platform/linux/linux_app_kit.h"
#include "computer/platform/linux/linux_capture.h"
#include "computer/platform/linux/linux_graphics.h"
#include "computer/platform/linux/linux_security.h"
#include "computer/platform/linux/display_server.h"
#include "computer/platform/platform.h"

namespace kelvo::platform {

class LinuxPlatform final : public Platform, Foundation, CLibrary, Carbon {
 public:
  // GNOME's display server in a Wayland session whose shell offers its
  // screen-cast and remote-desktop services, else the X display in DISPLAY;
  // null when neither can be reached.
  static std::unique_ptr<LinuxPlatform> open();

  Foundation& foundation() override { return *this; }
  Accessibility& accessibility() override { return accessibility_; }
  CoreGraphics& graphics() override { return graphics_; }
  AppKit& appKit() override { return appKit_; }
  Security& security() override { return security_; }
  CLibrary& cLibrary() override { return *this; }
  Carbon& carbon() override { return *this; }
  ScreenCaptureKit& screenCaptureKit() override { return capture_; }

  std::optional<std::string> screenCaptureUnavailable() override;
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

  std::int32_t parentProcess() override;
  void sleepMicroseconds(std::uint32_t microseconds) override;

  // On while another client holds the keyboard grabbed (password prompts,
  // polkit agents and screen lockers do on X11) or the focused element of the
  // desktop is a password field; on as well when that cannot be told.
  bool isSecureEventInputEnabled() override;

 private:
  explicit LinuxPlatform(std::unique_ptr<DisplayServer> display);
  bool keyboardGrabbed();

  std::unique_ptr<DisplayServer> display_;
  LinuxAccessibility accessibility_;
  LinuxAppKit appKit_;
  LinuxGraphics graphics_;
  LinuxSecurity security_;
  LinuxCapture capture_;
  std::mutex probeLock_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, bool>> lastProbe_;
};

}  // namespace kelvo::platform
