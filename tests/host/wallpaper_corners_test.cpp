// The wallpaper answer and rounded window corners.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/commands.hpp"
#include "core/corners.hpp"
#include "core/wallpaper.hpp"
#include "fakes.hpp"

namespace listorik {
namespace {

using testing::FakeApplication;
using testing::FakeWindow;
using testing::TempDir;

// Checks the wallpaper answer and the window corner shape, from the helper functions up to the
// commands that use them. The command tests set fields on the fakes, call run_command, then read
// its result or the shape left on the window. The corner tests share one chain: corner_diameter
// turns a scale into a diameter, round_rect_region turns a size and a diameter into rectangles,
// and the command must produce the same region from the window's frame and scale.
TEST(Base64, PaddingAndAlphabet) {
  auto enc = [](std::initializer_list<std::uint8_t> b) { return base64_encode(std::vector<std::uint8_t>(b)); };
  EXPECT_EQ(enc({}), "");
  EXPECT_EQ(enc({'M'}), "TQ==");
  EXPECT_EQ(enc({'M', 'a'}), "TWE=");
  EXPECT_EQ(enc({'M', 'a', 'n'}), "TWFu");
  // The 24 bits split into 62, 63, 62, 63, the two values whose characters differ between the
  // alphabets.
  EXPECT_EQ(enc({0xFB, 0xFF, 0xBF}), "+/+/");  // standard alphabet, not the URL-safe one
  std::vector<std::uint8_t> big(3000, 0xAB);
  const auto text = base64_encode(big);
  // Each 3 bytes become 4 characters, so 3000 bytes give exactly 4000; wrapped lines would make
  // the text longer.
  EXPECT_EQ(text.size(), 4000u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(DesktopWallpaperCommand, AnswersTheGlassImageOfAReadablePicture) {
  FakeApplication app;
  // The lambda holds app by reference, so each run sees the service values set just before it. The
  // window is null because this command must work without one.
  auto run = [&] { return run_command(app, nullptr, "desktop_wallpaper", shell::json::object()); };
  app.services_.wallpaper = fail("не удалось получить путь к обоям");
  EXPECT_EQ(run().error(), "не удалось получить путь к обоям");
  // An empty path counts as a successful service answer, so the command has to turn it into an
  // error itself, while the failure above passes through unchanged.
  app.services_.wallpaper = std::string();
  EXPECT_EQ(run().error(), "обои не заданы");

  TempDir tmp;
  const auto gone = (tmp.path() / "gone.jpg").string();
  app.services_.wallpaper = gone;
  EXPECT_EQ(run().error(), gone + ": No such file or directory (os error 2)");
  app.services_.wallpaper = tmp.path().string();  // a directory opens, and fails on reading
  EXPECT_TRUE(run().error().starts_with(tmp.path().string() + ": ")) << run().error();
  // None of the failures so far may reach the glass step.
  EXPECT_EQ(app.services_.glass_calls, 0);

  const auto picture = (tmp.path() / "обои.png").string();
  std::ofstream(picture, std::ios::binary) << "abc";
  app.services_.wallpaper = picture;
  // The file's own bytes would encode as YWJj, so the different payload shows that the answer
  // carries the glass service's output.
  EXPECT_EQ(*run(), "data:image/jpeg;base64,anBn");
  app.services_.glass = std::nullopt;  // not a picture the platform can decode
  EXPECT_EQ(run().error(), picture + ": не удалось прочитать изображение");
}

TEST(CornerDiameter, RoundsHalvesAwayFromZeroAndClamps) {
  // The results are 9 × scale, rounded: 1.25 gives 11.25 and so 11, 1.5 gives 13.5 and so 14.
  // Rounding halves to even would turn 0.5 (4.5) into 4 instead of 5.
  const std::pair<double, int> cases[] = {{1.0, 9},  {1.25, 11}, {1.5, 14}, {1.75, 16}, {2.0, 18},
                                          {0.5, 5},  {0.0, 0},   {3.0, 27}, {-0.5, -5}};
  for (auto [scale, d] : cases) EXPECT_EQ(corner_diameter(scale), d) << scale;
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
  // need a defined result before the cast.
  EXPECT_EQ(corner_diameter(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(corner_diameter(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(corner_diameter(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::min());
}

bool covers(const shell::Region& region, int x, int y) {
  for (const auto& r : region)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

TEST(RoundRectRegion, WindowOf320x380) {
  auto region = round_rect_region(321, 381, 9);
  ASSERT_TRUE(region.has_value());
  long area = 0;
  int max_right = 0, max_bottom = 0;
  for (const auto& r : *region) {
    // The sum equals the number of covered pixels only while the rectangles do not overlap.
    area += long(r.width) * r.height;
    max_right = std::max(max_right, r.x + r.width);
    max_bottom = std::max(max_bottom, r.y + r.height);
    EXPECT_GE(r.x, 0);
  }
  EXPECT_EQ(max_right, 321);
  EXPECT_EQ(max_bottom, 381);
  // Corners cut, edges and inside kept.
  for (auto [x, y] : {std::pair{0, 0}, {320, 0}, {0, 380}, {320, 380}}) EXPECT_FALSE(covers(*region, x, y)) << x << "," << y;
  for (auto [x, y] : {std::pair{160, 0}, {0, 190}, {320, 190}, {160, 380}, {2, 2}, {318, 378}})
    EXPECT_TRUE(covers(*region, x, y)) << x << "," << y;
  // Only the four small corner pieces are missing: less than a 5 × 5 square each.
  const long full = 321L * 381L;
  EXPECT_LT(full - area, 4 * 25);
  // A circle of diameter 9 leaves out about 81 × (1 − π/4), or 17 pixels, over the four corners,
  // which lies between both bounds.
  EXPECT_GT(full - area, 4);
  // Symmetric left/right.
  for (const auto& r : *region) EXPECT_EQ(r.x, 321 - (r.x + r.width));
}

TEST(RoundRectRegion, EdgeCases) {
  EXPECT_FALSE(round_rect_region(0, 10, 9).has_value());
  EXPECT_FALSE(round_rect_region(10, -1, 9).has_value());
  auto square = round_rect_region(5, 5, 0);
  ASSERT_TRUE(square.has_value());
  ASSERT_EQ(square->size(), 1u);
  EXPECT_EQ((*square)[0].width, 5);
  EXPECT_EQ((*square)[0].height, 5);
}

TEST(RoundWindowCornersCommand, ShapesTheCallingWindow) {
  FakeApplication app;
  auto win = std::make_shared<FakeWindow>("sticky-1");
  win->scale = 1.5;
  ASSERT_TRUE(run_command(app, win, "round_window_corners", shell::json::object()).ok());
  ASSERT_TRUE(win->shape.has_value());
  EXPECT_EQ(*win->shape, *round_rect_region(321, 381, 14));

  // A frame without width is a success that sets no shape. The reset matters, since the shape from
  // the first run would otherwise still be there.
  win->frame = shell::Rect{0, 0, 0, 380};
  win->shape.reset();
  auto empty = run_command(app, win, "round_window_corners", shell::json::object());
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(win->shape.has_value());

  win->frame = fail("нет окна");
  EXPECT_EQ(run_command(app, win, "round_window_corners", shell::json::object()).error(), "GetWindowRect не сработал");

  // Only the size counts, not the position: 200 × 36 becomes a region of 201 × 37, one more each
  // way.
  win->frame = shell::Rect{10, 20, 200, 36};
  win->scale = fail("no scale");  // falls back to d = 9
  ASSERT_TRUE(run_command(app, win, "round_window_corners", shell::json::object()).ok());
  EXPECT_EQ(*win->shape, *round_rect_region(201, 37, 9));
}

}  // namespace
}  // namespace listorik
