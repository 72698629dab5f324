/*
 * Works out the size and position of a small wallpaper copy and blurs pixels in place. The target
 * size comes first, then the scaling and crop that fill it; the sigma that comes with the target
 * is already in the small copy's pixels. The functions share no state and do not load or scale the
 * picture themselves.
 */
#include "core/glass_image.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace listorik {

GlassTarget glass_target(int monitor_width, int monitor_height) {
  const int w = std::max(1, monitor_width);
  const int h = std::max(1, monitor_height);
  // Rounded up so a partial block still gets a pixel: a width of 1366 gives (1366 + 7) / 8 = 171.
  return {(w + kGlassImageDivisor - 1) / kGlassImageDivisor, (h + kGlassImageDivisor - 1) / kGlassImageDivisor,
          kGlassBlurPx / kGlassImageDivisor};
}

CoverScale cover_scale(int picture_width, int picture_height, int target_width, int target_height) {
  const int pw = std::max(1, picture_width), ph = std::max(1, picture_height);
  const int tw = std::max(1, target_width), th = std::max(1, target_height);
  const double s = std::max(double(tw) / pw, double(th) / ph);
  CoverScale out;
  // The 1e-9 keeps floating-point noise just above a whole number from adding a pixel; max keeps
  // the side from ending below the target.
  out.width = std::max(tw, int(std::ceil(pw * s - 1e-9)));
  out.height = std::max(th, int(std::ceil(ph * s - 1e-9)));
  out.crop = {(out.width - tw) / 2, (out.height - th) / 2, tw, th};
  return out;
}

namespace {

// Widths of three box filters whose succession approximates a Gaussian of `sigma`.
std::vector<int> box_radii(double sigma) {
  constexpr int n = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  // For sigma 3.25 the ideal width is 6.58, so lower is 5 and upper 7; m_ideal is 0.72, m is 1,
  // and the radii are 2, 3, 3.
  const double m_ideal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
  const int m = int(std::lround(m_ideal));
  std::vector<int> radii;
  for (int i = 0; i < n; ++i) radii.push_back(((i < m ? lower : upper) - 1) / 2);
  return radii;
}

// One box pass along a line of `count` samples `step` bytes apart, edges repeated.
void box_line(std::uint8_t* line, int count, int step, int radius, std::vector<int>& scratch) {
  if (radius <= 0 || count <= 1) return;
  scratch.resize(count);
  // Copied first, since the line is overwritten while the window still needs the original values.
  for (int i = 0; i < count; ++i) scratch[i] = line[i * step];
  const int window = 2 * radius + 1;
  auto at = [&](int i) { return scratch[std::clamp(i, 0, count - 1)]; };
  int sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += at(i);
  for (int i = 0; i < count; ++i) {
    line[i * step] = std::uint8_t((sum + window / 2) / window);
    sum += at(i + radius + 1) - at(i - radius);
  }
}

}  // namespace

void blur_pixels(std::span<std::uint8_t> pixels, int width, int height, int channels, int stride, double sigma) {
  if (width <= 0 || height <= 0 || channels <= 0 || sigma <= 0) return;
  // The last row may lack its padding, hence height - 1 full strides.
  if (stride < width * channels || pixels.size() < std::size_t(stride) * (height - 1) + std::size_t(width) * channels)
    return;
  std::vector<int> scratch;
  for (int radius : box_radii(sigma)) {
    for (int y = 0; y < height; ++y)
      for (int c = 0; c < channels; ++c) box_line(pixels.data() + std::size_t(y) * stride + c, width, channels, radius, scratch);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) box_line(pixels.data() + std::size_t(x) * channels + c, height, stride, radius, scratch);
  }
}

}  // namespace listorik
