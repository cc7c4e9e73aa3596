// Where the elements of an app are drawn, whatever coordinates and units it answers in.

#include <gtest/gtest.h>

#include "computer/platform/linux/element_places.h"

namespace kelvo::platform {
namespace {

// An app whose screen and window extents agree is answering relative to its window, so the
// placement has to come from the display's own frame, content and shadows. Where the two differ,
// the answers already are screen coordinates and need at most a scale.
TEST(ElementPlaces, PlacesAWindowsElementsWhereItsTopLevelIsDrawn) {
  struct {
    const char* name;
    // The screen extents come first, then the window extents. At 200 % the screen extents 100, 80,
    // 801, 718.5 double to exactly the frame 200, 160, 1602, 1437, which gives scale 2; the same
    // size at 700, 500 does not double to that position, so nothing is scaled.
    TopLevelExtents reported;
    Rect frame, content;
    // The order is left, right, top, bottom: content at 122, 304 with insets 20, 24, 12, 30 puts
    // the frame at 142, 316. Without insets the spare room is halved, so 365 by 508 around 355 by
    // 498 moves the origin by 5 each way, to 127, 309.
    std::optional<Insets> shadow;
    // Holds a point in the app's coordinates, the screen point it lands on, and the scale between
    // them. An empty one leaves coordinates unchanged.
    Placement placement;
  } cases[] = {
      // name, the top-level as screen and as window extents, the display's frame and content, shadows
      {"an app that answers in screen points stays", {{127, 309, 355, 498}, {0, 0, 355, 498}}, {122, 280, 365, 532},
       {122, 304, 365, 508}, std::nullopt, {}},
      {"window-relative, margins it does not name: centred", {{0, 0, 355, 498}, {0, 0, 355, 498}},
       {122, 304, 365, 508}, {122, 304, 365, 508}, std::nullopt, {{0, 0}, {127, 309}, 1}},
      {"window-relative, shadows it names", {{0, 0, 355, 498}, {0, 0, 355, 498}}, {142, 316, 355, 498},
       {122, 304, 399, 540}, Insets{20, 24, 12, 30}, {{0, 0}, {142, 316}, 1}},
      {"window-relative from inside its shadows", {{26, 23, 300, 200}, {26, 23, 300, 200}}, {526, 423, 300, 200},
       {500, 400, 352, 246}, Insets{26, 26, 23, 23}, {{26, 23}, {526, 423}, 1}},
      {"window-relative from its whole surface, shadows included (GTK 3 on Wayland)",
       {{0, 0, 852, 789}, {0, 0, 852, 789}}, {239, 42, 800, 737}, {213, 19, 852, 789}, Insets{26, 26, 23, 29},
       {{0, 0}, {213, 19}, 1}},
      {"an app at the origin that ignores the coordinates asked for", {{1, 526, 735, 549}, {1, 526, 735, 549}},
       {1, 526, 735, 549}, {1, 526, 735, 549}, std::nullopt, {{1, 526}, {1, 526}, 1}},
      {"screen coordinates at half the pixels, the top-level with decorations (GTK 3 on X11 at 200 %)",
       {{100, 80, 801, 718.5}, {0, 0, 801, 718.5}}, {200, 160, 1602, 1437}, {201, 192, 1600, 1400}, std::nullopt,
       {{0, 0}, {0, 0}, 2}},
      {"screen coordinates at half the pixels, the top-level without (Qt on X11 at 200 %)",
       {{100.5, 96, 800, 700}, {0, 0, 800, 700}}, {200, 160, 1602, 1437}, {201, 192, 1600, 1400}, std::nullopt,
       {{0, 0}, {0, 0}, 2}},
      {"a top-level twice the size elsewhere on the screen is not taken as scaled",
       {{700, 500, 801, 718.5}, {0, 0, 801, 718.5}}, {200, 160, 1602, 1437}, {201, 192, 1600, 1400}, std::nullopt, {}},
      {"its whole surface on a scale-2 monitor of a physical layout (GTK 3 on GNOME)",
       {{0, 0, 852, 789}, {0, 0, 852, 789}}, {2052, 86, 1600, 1474}, {2000, 40, 1704, 1578}, Insets{52, 52, 46, 58},
       {{0, 0}, {2000, 40}, 2}},
      {"its frame on a scale-2 monitor of a physical layout (GTK 4 on GNOME)", {{0, 0, 800, 737}, {0, 0, 800, 737}},
       {2052, 86, 1600, 1474}, {2000, 40, 1704, 1578}, Insets{52, 52, 46, 58}, {{0, 0}, {2052, 86}, 2}},
      {"a fractional scale", {{10, 10, 400, 300}, {10, 10, 400, 300}}, {15, 45, 600, 450}, {15, 45, 600, 450},
       std::nullopt, {{10, 10}, {15, 45}, 1.5}},
      {"a window a little larger than its app says is not scaled", {{0, 0, 355, 498}, {0, 0, 355, 498}},
       {0, 0, 380, 498}, {0, 0, 380, 498}, std::nullopt, {{0, 0}, {12, 0}, 1}},
  };
  for (const auto& c : cases) {
    ClientWindow shown{.frame = c.frame, .content = c.content, .shadow = c.shadow};
    EXPECT_EQ(placementOf(c.reported, shown), c.placement) << c.name;
  }
}

// Both directions pivot on the same pair of points: x 110 is 10 past the app's 100, doubles to 20
// and lands on 220, while screen x 270 is 70 past 200, halves to 35 and gives 135. Sizes are
// scaled but not shifted.
TEST(ElementPlaces, MapsFramesOntoTheScreenAndPointsBack) {
  const Placement doubled{{100, 100}, {200, 230}, 2};
  EXPECT_EQ(doubled.onScreen({110, 120, 50, 20}), (Rect{220, 270, 100, 40}));
  EXPECT_EQ(doubled.inApp({270, 290}), (Point{135, 130}));
  const Placement none;
  EXPECT_EQ(none.onScreen({110, 120, 50, 20}), (Rect{110, 120, 50, 20}));
}

}  // namespace
}  // namespace kelvo::platform
