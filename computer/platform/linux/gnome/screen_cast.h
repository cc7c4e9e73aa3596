#pragma once
// Pictures through the compositor's screen-cast service
// (org.gnome.Mutter.ScreenCast): one session and one stream per picture, its
// first frame read over PipeWire, then the session stopped. A stream starts
// with a frame of the screen as it is, so no picture shows an earlier moment.
// gnome-shell shows its screen-sharing indicator while a session lasts.
// Thread contract: any thread; pictures are taken one at a time.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "computer/platform/linux/display_server.h"
#include "computer/platform/linux/gnome/pipewire_frame.h"

namespace kelvo::platform {

class ScreenCast {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Whether the compositor offers the service.
  static bool offered();

  // The monitor's pixels in `area` (in the monitor's own pixels).
  std::optional<Image> monitor(const std::string& connector, const Rect& area, Deadline deadline);
  // The window's pixels in `area`, measured from the top-left of its buffer.
  std::optional<Image> window(WindowId window, const Rect& area, Deadline deadline);

 private:
  std::mutex lock_;
  PipeWireFrames frames_;  // guarded by `lock_`
};

}  // namespace kelvo::platform
