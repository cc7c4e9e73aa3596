// Where the elements of an app that answers relative to its window are drawn.

#include <gtest/gtest.h>

#include "computer/platform/linux/element_places.h"

namespace kelvo::platform {
namespace {

TEST(ElementPlaces, MovesWindowRelativeAnswersToWhereTheFrameIsDrawn) {
  struct {
    const char* name;
    TopLevelExtents reported;
    Rect content;
    std::optional<Insets> shadow;
    Point shift;
  } cases[] = {
      {"an app that answers in screen points stays", {{127, 309, 355, 498}, {0, 0, 355, 498}}, {122, 304, 365, 508},
       std::nullopt, {0, 0}},
      {"window-relative, margins it does not name: centred", {{0, 0, 355, 498}, {0, 0, 355, 498}},
       {122, 304, 365, 508}, std::nullopt, {127, 309}},
      {"window-relative, shadows it names", {{0, 0, 355, 498}, {0, 0, 355, 498}}, {122, 304, 399, 540},
       Insets{20, 24, 12, 30}, {142, 316}},
      {"window-relative from inside its shadows", {{26, 23, 300, 200}, {26, 23, 300, 200}}, {500, 400, 352, 246},
       Insets{26, 26, 23, 23}, {500, 400}},
      {"window-relative from its whole surface, shadows included (GTK 3 on Wayland)",
       {{0, 0, 852, 789}, {0, 0, 852, 789}}, {213, 19, 852, 789}, Insets{26, 26, 23, 29}, {213, 19}},
      {"an app at the origin that ignores the coordinates asked for", {{1, 526, 735, 549}, {1, 526, 735, 549}},
       {1, 526, 735, 549}, std::nullopt, {0, 0}},
  };
  for (const auto& c : cases) {
    Size size{c.reported.asScreen.width, c.reported.asScreen.height};
    EXPECT_EQ(shiftOnScreen(c.reported, drawnFrame(c.content, c.shadow, size)), c.shift) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::platform
