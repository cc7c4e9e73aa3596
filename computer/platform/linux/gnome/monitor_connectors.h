#pragma once
// The connector names the screen-cast service knows monitors by, from the
// compositor's display configuration (org.gnome.Mutter.DisplayConfig).
// Thread contract: any thread.

#include <optional>
#include <string>

namespace kelvo::platform {

// The connector of the monitor whose top-left corner is at that point of the screen.
std::optional<std::string> connectorAt(double x, double y);

}  // namespace kelvo::platform
