#pragma once
// Pictures from the X server, on a connection of its own: a window through
// XComposite (its off-screen copy, so it is right while covered or partly off
// screen; decorations included), an area of the screen as shown, both read
// through shared memory. Redirection is switched on when the connection
// opens and kept on: a window's copy only holds its own pixels once the
// server has kept it for a while.
// Thread contract: every method may be called from any thread; one lock
// serialises the connection.

#include <memory>
#include <mutex>
#include <optional>

#include "computer/platform/geometry.h"
#include "computer/platform/linux/x_display.h"
#include "computer/platform/screen_capture_kit.h"

typedef struct _XDisplay Display;

namespace kelvo::platform {

class XPictures {
 public:
  // Null when the display cannot be opened or lacks XComposite.
  static std::unique_ptr<XPictures> open();
  ~XPictures();
  XPictures(const XPictures&) = delete;
  XPictures& operator=(const XPictures&) = delete;

  // The client window with its frame; nothing when it is gone or not viewable.
  std::optional<Image> window(XWindow client);
  // The screen's pixels in that area, as shown.
  std::optional<Image> area(const Rect& area);

 private:
  explicit XPictures(Display* display) : display_(display) {}
  std::optional<Image> read(unsigned long drawable, int x, int y, int width, int height);  // callers hold `lock_`

  Display* display_;
  std::mutex lock_;
};

}  // namespace kelvo::platform
