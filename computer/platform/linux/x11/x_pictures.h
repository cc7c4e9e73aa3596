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
#include "computer/platform/linux/x11/x_display.h"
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
  // Shared memory the server writes pictures into. It is kept from one picture
  // to the next (grown when one is larger): a fresh segment costs both sides a
  // page fault for every page, more than the copy itself.
  struct Segment;

  explicit XPictures(Display* display);
  // Callers hold `lock_`.
  std::optional<Image> read(unsigned long drawable, int x, int y, int width, int height);
  bool reserve(std::size_t bytes);
  void release();

  Display* display_;
  std::mutex lock_;
  std::unique_ptr<Segment> segment_;
};

}  // namespace kelvo::platform
