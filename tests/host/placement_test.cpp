// Gathering widgets and bringing lost ones back onto a screen.
#include <gtest/gtest.h>

#include <vector>

#include "core/placement.hpp"

namespace listorik {
namespace {

using shell::Position;
using shell::Rect;

// Order matters, because a cascade is a sequence. Sizes are compared first so that the loop cannot
// index past the end of b.
bool same(const std::vector<Position>& a, const std::vector<Position>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

// The step is 24 in both directions, counted from the work area's corner: 1600 + 24 = 1624 and 30
// + 24 = 54. In the 100 by 100 area the fourth place would be 96, 96, less than a step from the
// far edge, so it starts again at 24, 24.
TEST(Placement, CascadeStartsOneStepInsideTheWorkArea) {
  EXPECT_TRUE(same(cascade({1600, 30, 1280, 994}, 3), {{1624, 54}, {1648, 78}, {1672, 102}}));
  EXPECT_TRUE(cascade({0, 0, 800, 600}, 0).empty());
  // A small work area wraps back to the first place rather than leaving it.
  const auto wrapped = cascade({0, 0, 100, 100}, 4);
  EXPECT_TRUE(same(wrapped, {{24, 24}, {48, 48}, {72, 72}, {24, 24}}));
}

TEST(Placement, LostWindowsGoToTheNearestScreen) {
  // Each screen is its full rectangle followed by its work area. The first loses 30 at the top,
  // which is why a window above it lands at y 30.
  const std::vector<Screen> two{
      {{0, 0, 1600, 1000}, {0, 30, 1600, 970}},
      {{1600, 0, 1280, 1024}, {1600, 0, 1280, 1024}},
  };
  struct Case {
    const char* what;
    Rect window;
    std::optional<Position> expected;
  };
  // No value means the window stays put; being partly visible is enough. Otherwise it is moved
  // just far enough to fit the work area: from x 5000 to 1600 + 1280 - 320 = 2560, with y 200
  // kept. A window wider than the area is aligned to its left edge, x 1600.
  const Case cases[] = {
      {"on the first screen", {100, 100, 320, 380}, std::nullopt},
      {"partly on the second", {2800, 900, 320, 380}, std::nullopt},
      {"right of everything", {5000, 200, 320, 380}, Position{2560, 200}},
      {"below the first", {300, 3000, 320, 380}, Position{300, 620}},
      {"above and left", {-900, -900, 320, 380}, Position{0, 30}},
      {"below the gap of both, nearer the second", {2000, 1500, 320, 380}, Position{2000, 644}},
      {"wider than the work area", {9000, 10, 4000, 380}, Position{1600, 10}},
      {"zero size off screen", {-50, 50, 0, 0}, Position{0, 50}},
  };
  for (const auto& c : cases) {
    const auto got = bring_onto_a_screen(c.window, two);
    // Must stop the test on a mismatch, since c.expected is dereferenced below whenever got holds
    // a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->x, c.expected->x) << c.what;
      EXPECT_EQ(got->y, c.expected->y) << c.what;
    }
  }
  EXPECT_FALSE(bring_onto_a_screen({5000, 0, 10, 10}, {}).has_value());
}

}  // namespace
}  // namespace listorik
