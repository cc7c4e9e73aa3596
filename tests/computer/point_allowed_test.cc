// Which screen points a request may use.

#include "computer/observe/hit.h"

#include <gtest/gtest.h>

#include "tests/computer/sim_desktop.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

TEST(PointAllowed, KeepsOffMenuBarsEdgesAndGaps) {
  // Screens in the system's space (y upwards): the primary 1440×900 with a 24-point
  // menu bar; one to its right, 1920×1080 with a 37-point band, bottom-aligned so
  // that it rises 180 points above the primary; one above the primary, 1000×600.
  SimDesktop desktop(Json{{"screens",
                           {{{"frame", {0, 0, 1440, 900}}, {"visibleFrame", {0, 80, 1440, 796}}},
                            {{"frame", {1440, 0, 1920, 1080}}, {"visibleFrame", {1440, 0, 1920, 1043}}},
                            {{"frame", {200, 900, 1000, 600}}, {"visibleFrame", {200, 900, 1000, 575}}}}}});
  struct {
    const char* name;
    double x, y;
    bool allowed;
  } cases[] = {
      {"just inside the menu-bar band", 700, 24.9, false},
      {"just below the band", 700, 25, true},
      {"3 points from the left edge", 3, 400, false},
      {"4 points from the left edge", 4, 400, true},
      {"4 points from the right edge", 1436, 400, true},
      {"3.5 points from the right edge", 1436.5, 400, false},
      {"4 points above the bottom", 700, 896, true},
      {"2 points above the bottom", 700, 898, false},
      {"left of every screen", -10, 400, false},
      {"a tall second screen's band", 2000, -180 + 36, false},
      {"below that band", 2000, -180 + 37, true},
      {"beside the primary, on the second screen", 2000, 850, true},
      {"the gap beside the screen above", 100, -300, false},
      {"on the screen above, below its band", 700, -600 + 25, true},
      {"on the screen above, in its band", 700, -600 + 24, false},
      {"the top of the screen above is its own edge", 700, -600, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pointAllowed(c.x, c.y), c.allowed) << c.name;
}

TEST(PointAllowed, RefusesEveryPointWithoutScreens) {
  SimDesktop desktop(Json::object());
  EXPECT_FALSE(pointAllowed(100, 100));
}

}  // namespace
}  // namespace kelvo::test
