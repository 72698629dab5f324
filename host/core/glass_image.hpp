// The picture behind a widget's glass. The glass shows the wallpaper blurred by 26 CSS px, so
// the host hands the widgets a small copy that is already blurred: decoding a full-size
// photograph in every widget cost tens of megabytes and most of a second each, and a live
// blur of it was redone under every changed line of text.
#pragma once

#include <cstdint>
#include <span>

namespace listorik {

// How much smaller than the monitor the glass image is. A blur of 26 px leaves nothing finer
// than a few pixels, so an eighth of the size, smoothly scaled up, shows the same.
inline constexpr int kGlassImageDivisor = 8;
// The glass blur's standard deviation in CSS pixels.
inline constexpr double kGlassBlurPx = 26.0;

struct GlassTarget {
  int width = 0;
  int height = 0;
  double sigma = 0;  // in the small image's pixels
};

// The small image's size for a monitor of this size (CSS px) and the blur to apply to it.
GlassTarget glass_target(int monitor_width, int monitor_height);

struct Crop {
  int x = 0, y = 0, width = 0, height = 0;
};

// The picture is laid on the monitor as desktops do by default: scaled to cover it and centred.
// Given the picture's size, the size it is scaled to (both sides at least the target's) and
// the part of that scaled picture the target shows.
struct CoverScale {
  int width = 0, height = 0;
  Crop crop;
};
CoverScale cover_scale(int picture_width, int picture_height, int target_width, int target_height);

// Gaussian blur (three box passes) of 8-bit pixels with `channels` interleaved channels; pixels
// past the edges repeat the edge. Rows are `stride` bytes apart.
void blur_pixels(std::span<std::uint8_t> pixels, int width, int height, int channels, int stride, double sigma);

}  // namespace listorik
