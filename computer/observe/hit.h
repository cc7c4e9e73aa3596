#pragma once
// The "hit" request: what lies at one screen point of one app. Also the test
// every request makes before it uses a point: never the menu bar, never the
// very edge of a screen.
// Thread contract: main thread; `pointAllowed` from any thread.

#include <nlohmann/json.hpp>

#include "computer/platform/accessibility.h"

namespace kelvo {

nlohmann::json hitFacts(const nlohmann::json& request);

// Whether the point lies on a screen, below its menu-bar band and at least 4
// points from its sides and bottom.
bool pointAllowed(double x, double y);

// The element at the point on the whole screen, or null. A nameless part of a
// control (a button's label or icon) counts as the control.
platform::Element elementAt(double x, double y);

}  // namespace kelvo
