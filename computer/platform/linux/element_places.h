#pragma once
// Where an app's elements are on the screen. Most toolkits answer extents in
// screen points when asked for them; some (GTK 4) answer relative to their own
// window whatever is asked, and on Wayland every toolkit does. An app is taken
// to answer relative to its window when its top-level window's extents read the
// same asked as screen and as window coordinates; such an app is asked in
// window coordinates (GTK 4.18 answers screen ones with its elements all at
// 0, 0). Toolkits also answer in units of their own: GTK 3 and Qt on a scaled
// X11 screen count half the pixels, and
// a window on a scale-2 monitor of GNOME's physical layout is drawn twice the
// size its app tells. One rule serves all: the top-level's size as the app
// tells it beside the window's as the display shows it gives the units' scale,
// and where the top-level is drawn gives their origin. A window the display
// does not show gives its elements no place.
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

// How the app's units of one window map onto screen points: what it reports
// at `from` is drawn at `to`, and one of its units spans `scale` points.
struct Placement {
  Point from, to;
  double scale = 1;

  Rect onScreen(const Rect& reported) const;
  Point inApp(Point screen) const;
  bool operator==(const Placement&) const = default;
};

// Whether the app answers relative to its window.
bool windowRelative(const TopLevelExtents& reported);
// Where the top-level an app reports (at `drawnSize` points) is drawn inside
// the window's own area: all of it when the app reports the whole area, else
// within the toolkit's shadows where the display names them, else centred.
Rect drawnFrame(const Rect& content, const std::optional<Insets>& shadow, const Size& drawnSize);
// The placement of a window's elements, by the display's window `shown`. The
// scale is the drawn window's size beside the one the app reports, to a
// quarter (fractional scales step by quarters), 1 when they are about the same.
// An app that answers in screen coordinates counts them from the screen's
// corner in its units (GTK 3 and Qt on a scaled X11 screen); one that answers
// relative to its window from where its top-level is drawn.
Placement placementOf(const TopLevelExtents& reported, const ClientWindow& shown);

class ElementPlaces {
 public:
  explicit ElementPlaces(DisplayServer& display) : display_(display) {}

  // How the extents of the element of the app running as `pid` map onto the
  // screen; nothing when its window is not shown.
  std::optional<Placement> placement(AtspiAccessible* element, std::int32_t pid);
  // For a top-level window placed by the display's window: that window's frame
  // as the display shows it (the app's own extents may count its shadows in,
  // or count in units of its own). Nothing for any other element.
  std::optional<Rect> shownFrame(AtspiAccessible* element, std::int32_t pid);
  // The coordinates to ask the element's app for extents and points in.
  AtspiCoordType coordinatesOf(AtspiAccessible* element, std::int32_t pid);
  // Placements are kept while one look reads ahead; then asked afresh.
  void forget() { known_.clear(); }

 private:
  struct Window {
    std::shared_ptr<AtspiAccessible> topLevel;
    std::optional<Placement> placement;
    std::optional<Rect> shown;  // the display's frame of a window placed by it
    bool relative = false;      // whether its app answers relative to it
  };
  std::vector<Window>& windowsOf(AtspiAccessible* element, std::int32_t pid);

  DisplayServer& display_;
  std::map<AtspiApplication*, std::vector<Window>> known_;
};

}  // namespace kelvo::platform
