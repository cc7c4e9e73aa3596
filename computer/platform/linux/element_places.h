#pragma once
// Where an app's elements are on the screen. Most toolkits answer extents in
// screen points when asked for them; some (GTK 4) answer relative to their own
// window whatever is asked, and on Wayland every toolkit does. An app is taken
// to answer relative to its window when its top-level window's extents read the
// same asked as screen and as window coordinates; its elements are then moved
// by where the display shows that window's frame. A window the display does
// not show gives its elements no place.
// Thread contract: callers hold the AT-SPI lock.

#include <atspi/atspi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "computer/platform/geometry.h"
#include "computer/platform/linux/display_server.h"

namespace kelvo::platform {

// A top-level window's extents as its app answers them, asked both ways.
struct TopLevelExtents {
  Rect asScreen;
  Rect asWindow;
};

// Whether the app answers relative to its window.
bool windowRelative(const TopLevelExtents& reported);
// Where the top-level an app reports is drawn inside the window's own area:
// all of it when the app reports the whole area, else within the toolkit's
// shadows where the display names them, else centred.
Rect drawnFrame(const Rect& content, const std::optional<Insets>& shadow, const Size& reported);
// What to add to the app's extents of that window's elements to get screen
// points: nothing for an app that answers in screen points, else the way from
// where it says its top-level is to where that is drawn.
Point shiftOnScreen(const TopLevelExtents& reported, const Rect& drawnFrame);

class ElementPlaces {
 public:
  explicit ElementPlaces(DisplayServer& display) : display_(display) {}

  // What to add to the extents of the element of the app running as `pid`;
  // nothing when its window is not shown.
  std::optional<Point> shift(AtspiAccessible* element, std::int32_t pid);
  // For a top-level window of an app that answers relative to it: its frame
  // as the display shows it (the app's own extents of it may count its
  // shadows in). Nothing for any other element.
  std::optional<Rect> shownFrame(AtspiAccessible* element, std::int32_t pid);
  // Shifts are kept while one look reads ahead; then asked afresh.
  void forget() { known_.clear(); }

 private:
  struct Window {
    std::shared_ptr<AtspiAccessible> topLevel;
    std::optional<Point> shift;
    std::optional<Rect> shown;  // the display's frame of a window-relative app's window
  };
  std::vector<Window>& windowsOf(AtspiAccessible* element, std::int32_t pid);

  DisplayServer& display_;
  std::map<AtspiApplication*, std::vector<Window>> known_;
};

}  // namespace kelvo::platform
