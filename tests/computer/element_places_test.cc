// Where the elements of an app are drawn, whatever coordinates and units it answers in.

#include <gtest/gtest.h>

#include "computer/platform/linux/element_places.h"

namespace kelvo::platform {
namespace {

TEST(ElementPlaces, PlacesAWindowsElementsWhereItsTopLevelIsDrawn) {
  struct {
    const char* name;
    TopLevelExtents reported;
    Rect content;
    std::optional<Insets> shadow;
    Placement placement;
  } cases[] = {
      {"an app that answers in screen points stays", {{127, 309, 355, 498}, {0, 0, 355, 498}}, {122, 304, 365, 508},
       std::nullopt, {}},
      {"window-relative, margins it does not name: centred", {{0, 0, 355, 498}, {0, 0, 355, 498}},
       {122, 304, 365, 508}, std::nullopt, {{0, 0}, {127, 309}, 1}},
      {"window-relative, shadows it names", {{0, 0, 355, 498}, {0, 0, 355, 498}}, {122, 304, 399, 540},
       Insets{20, 24, 12, 30}, {{0, 0}, {142, 316}, 1}},
      {"window-relative from inside its shadows", {{26, 23, 300, 200}, {26, 23, 300, 200}}, {500, 400, 352, 246},
       Insets{26, 26, 23, 23}, {{26, 23}, {526, 423}, 1}},
      {"window-relative from its whole surface, shadows included (GTK 3 on Wayland)",
       {{0, 0, 852, 789}, {0, 0, 852, 789}}, {213, 19, 852, 789}, Insets{26, 26, 23, 29}, {{0, 0}, {213, 19}, 1}},
      {"an app at the origin that ignores the coordinates asked for", {{1, 526, 735, 549}, {1, 526, 735, 549}},
       {1, 526, 735, 549}, std::nullopt, {{1, 526}, {1, 526}, 1}},
      {"screen points at half the screen's pixels (GTK 3, Qt on X11 at 200 %)", {{100, 100, 401, 480}, {0, 0, 401, 480}},
       {200, 230, 802, 960}, std::nullopt, {{100, 100}, {200, 230}, 2}},
      {"its whole surface on a scale-2 monitor of a physical layout (GTK 3 on GNOME)",
       {{0, 0, 852, 789}, {0, 0, 852, 789}}, {2000, 40, 1704, 1578}, Insets{52, 52, 46, 58}, {{0, 0}, {2000, 40}, 2}},
      {"its frame on a scale-2 monitor of a physical layout (GTK 4 on GNOME)", {{0, 0, 800, 737}, {0, 0, 800, 737}},
       {2000, 40, 1704, 1578}, Insets{52, 52, 46, 58}, {{0, 0}, {2052, 86}, 2}},
      {"a fractional scale", {{10, 10, 400, 300}, {0, 0, 400, 300}}, {15, 45, 600, 450}, std::nullopt,
       {{10, 10}, {15, 45}, 1.5}},
      {"a window a little larger than its app says is not scaled", {{0, 0, 355, 498}, {0, 0, 355, 498}},
       {0, 0, 380, 498}, std::nullopt, {{0, 0}, {12, 0}, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placementOf(c.reported, c.content, c.shadow), c.placement) << c.name;
  }
}

TEST(ElementPlaces, MapsFramesOntoTheScreenAndPointsBack) {
  const Placement doubled{{100, 100}, {200, 230}, 2};
  EXPECT_EQ(doubled.onScreen({110, 120, 50, 20}), (Rect{220, 270, 100, 40}));
  EXPECT_EQ(doubled.inApp({270, 290}), (Point{135, 130}));
  const Placement none;
  EXPECT_EQ(none.onScreen({110, 120, 50, 20}), (Rect{110, 120, 50, 20}));
}

}  // namespace
}  // namespace kelvo::platform
