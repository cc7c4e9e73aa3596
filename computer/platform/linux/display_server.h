#pragma once
// What differs between the Linux desktops: the display server that knows the
// windows, their owners, stacking and focus, the monitors and the work area,
// the user's idle time, the screen's pixels and the way input is posted.
// Everything else (AT-SPI, D-Bus, identity, desktop entries, the lock) is the
// same on every desktop and is built on this.
// Thread contract: every method may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/geometry.h"
#include "computer/platform/linux/synthetic_input.h"
#include "computer/platform/screen_capture_kit.h"

namespace kelvo::platform {

using WindowId = std::uint64_t;

// One top-level client window.
struct ClientWindow {
  WindowId id = 0;
  std::optional<std::int32_t> pid;         // the client's process, told by the server, never by the client
  Rect frame;                              // on screen as the user sees it, decorations included, top-left origin
  Rect content;                            // the client's own surface, with any decorations it draws itself
  std::optional<Insets> shadow;            // the part of the content that the toolkit's own decorations
                                           // (shadows, resize borders) take
  bool viewable = false;
  std::vector<std::string> types;          // window types as X11 names them, e.g. "NORMAL"
  std::optional<std::string> title;
  std::optional<std::string> applicationId;  // the GTK application id
  std::string wmInstance, wmClass;         // WM_CLASS
};

struct Monitor {
  Rect frame;  // top-left origin, in the screen's layout units
  bool primary = false;
  double pixelsPerPoint = 1;  // its pictures' pixels per layout unit
};

class DisplayServer {
 public:
  virtual ~DisplayServer() = default;

  // Why this desktop's windows and pictures cannot be read; nothing when they can.
  virtual std::optional<std::string> unavailable() = 0;

  // Client windows from bottom to top of the stacking order.
  virtual std::vector<ClientWindow> clients() = 0;
  // The same windows with only their place told: id, viewable and frame.
  virtual std::vector<ClientWindow> layout() = 0;
  // The window that has the keyboard focus, if it is a client window.
  virtual std::optional<ClientWindow> activeClient() = 0;
  // Raises and focuses the window.
  virtual bool activate(WindowId window) = 0;
  virtual std::vector<Monitor> monitors() = 0;
  // The screen without panels, docks and the shell's bars.
  virtual std::optional<Rect> workArea() = 0;
  // Whether the display server shows its own lock screen; nothing when it does not tell.
  virtual std::optional<bool> lockScreenShown() = 0;
  // Milliseconds since the last input event, the user's or injected.
  virtual std::optional<double> idleMilliseconds() = 0;

  // The client window with its frame as the user sees it; nothing when it is gone or not shown.
  virtual std::optional<Image> windowPicture(WindowId window) = 0;
  // The pixels of that area of one monitor, as shown, at the monitor's pixels per point.
  virtual std::optional<Image> areaPicture(const Rect& area) = 0;

  // The way input is posted; null when this desktop lets the helper post none.
  virtual SyntheticInput* input() = 0;
};

}  // namespace kelvo::platform
