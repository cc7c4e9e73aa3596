#pragma once
// Pictures through the compositor's screen-cast service
// (org.gnome.Mutter.ScreenCast), read over PipeWire. A monitor's or window's
// stream is kept between pictures, paused in between: the compositor records
// nothing into a paused stream, and a picture is the first frame it records
// after the request came, so none shows an earlier moment. gnome-shell shows
// its screen-sharing indicator while a session lasts: every session is
// closed once no picture has been asked for a few seconds.
// Thread contract: any thread; pictures are taken one at a time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "computer/platform/linux/display_server.h"
#include "computer/platform/linux/gnome/pipewire_frame.h"

namespace kelvo::platform {

class ScreenCastSession;

class ScreenCast {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  ScreenCast();
  ~ScreenCast();

  // Whether the compositor offers the service.
  static bool offered();

  // The monitor's pixels in `area` (in the monitor's own pixels).
  std::optional<Image> monitor(const std::string& connector, const Rect& area, Deadline deadline);
  // The window's pixels in `area`, measured from the top-left of its buffer.
  std::optional<Image> window(WindowId window, const Rect& area, Deadline deadline);

 private:
  struct Recording;
  static constexpr std::size_t mostKept = 4;
  static constexpr auto keptFor = std::chrono::seconds(10);
  static constexpr auto keptStreamWait = std::chrono::seconds(2);

  std::optional<Image> picture(const std::string& key, const std::function<std::string(ScreenCastSession&)>& record,
                               const Rect& area, Deadline deadline);
  void close(const std::string& key);
  void closeLeastUsed();
  void closeWhenIdle();

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;                                       // guarded by `lock_`
  PipeWireFrames frames_;                                       // guarded by `lock_`
  std::map<std::string, std::unique_ptr<Recording>> recordings_;  // by what they record, guarded by `lock_`
  std::thread closer_;
};

}  // namespace kelvo::platform
