#pragma once
// The X server the desktop runs on: its top-level client windows and what the
// server itself knows of them (the process behind each client, from the
// X-Resource extension rather than a property the client writes), the window
// manager's facts (stacking, active window, work area, frame extents), and the
// monitors.
// Thread contract: every method may be called from any thread; one lock
// serialises the connection.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/geometry.h"
#include "computer/platform/linux/display_server.h"

typedef struct _XDisplay Display;

namespace kelvo::platform {

using XWindow = unsigned long;

class XDisplay {
 public:
  // The display named by DISPLAY, or null when it cannot be opened.
  static std::unique_ptr<XDisplay> open();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Client windows from bottom to top of the stacking order.
  std::vector<ClientWindow> clients();
  // The same windows with only their place told: id, viewable and frame.
  std::vector<ClientWindow> layout();
  // The client window the window manager says is active, if it is one.
  std::optional<ClientWindow> activeClient();
  // Asks the window manager to raise and focus the window.
  bool activate(XWindow window);
  std::vector<Monitor> monitors();
  // The work area of the current desktop: the screen without panels and docks.
  std::optional<Rect> workArea();
  // Milliseconds since the last input event reached the server.
  std::optional<double> idleMilliseconds();

 private:
  explicit XDisplay(Display* display) : display_(display) {}
  std::vector<XWindow> stacking();  // callers hold `lock_`
  std::optional<XWindow> activeWindow();  // callers hold `lock_`
  ClientWindow placed(XWindow window);  // callers hold `lock_`
  ClientWindow describe(XWindow window);  // callers hold `lock_`
  std::optional<std::int32_t> clientPid(XWindow window);  // callers hold `lock_`

  Display* display_;
  std::mutex lock_;
};

}  // namespace kelvo::platform
