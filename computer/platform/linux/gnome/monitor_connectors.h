#pragma once
// The monitors as the screen-cast service knows them, from the compositor's
// display configuration (org.gnome.Mutter.DisplayConfig): their connectors,
// and how many of a monitor's stream pixels one unit of the screen's layout
// spans. In the logical layout (GNOME 48's, mutter 50's default) that is the
// monitor's scale: a monitor of 2880x1620 pixels at 1.5 is 1920x1080 units.
// In the physical layout (GNOME 43's default) layout units are pixels.
// Thread contract: any thread.

#include <optional>
#include <string>

namespace kelvo::platform {

struct StreamedMonitor {
  std::string connector;
  double pixelsPerPoint = 1;
};

// The monitor whose top-left corner is at that point of the screen.
std::optional<StreamedMonitor> monitorAt(double x, double y);

}  // namespace kelvo::platform
