// The default icon, drawn at start: a blue rounded square holding a white sheet with a blue
// check mark and two light lines. Shapes are sampled 4 × 4 per pixel for smooth edges.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/application_context.hpp"

namespace listorik {
namespace {

struct Rgba {
  double r, g, b, a;
};

double rounded_rect_inside(double x, double y, double x0, double y0, double x1, double y1, double radius) {
  const double cx = std::clamp(x, x0 + radius, x1 - radius);
  const double cy = std::clamp(y, y0 + radius, y1 - radius);
  const double dx = x - cx, dy = y - cy;
  return (x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= radius * radius) ? 1.0 : 0.0;
}

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

Rgba sample(double x, double y) {
  const Rgba blue{0.16, 0.47, 0.95, 1.0};
  const Rgba white{1.0, 1.0, 1.0, 1.0};
  const Rgba light{0.74, 0.82, 0.95, 1.0};
  Rgba c{0, 0, 0, 0};
  if (rounded_rect_inside(x, y, 1, 1, 31, 31, 7)) c = blue;
  if (rounded_rect_inside(x, y, 8, 5, 24, 27, 2)) c = white;
  if (segment_distance(x, y, 11, 13.5, 14.5, 17) <= 1.4 || segment_distance(x, y, 14.5, 17, 21, 9.5) <= 1.4) c = blue;
  if (rounded_rect_inside(x, y, 11, 20, 21, 21.6, 0.8) || rounded_rect_inside(x, y, 11, 23.2, 18, 24.8, 0.8)) c = light;
  return c;
}

}  // namespace

std::vector<std::uint8_t> draw_icon(int size) {
  if (size <= 0) return {};
  std::vector<std::uint8_t> px(static_cast<size_t>(size) * size * 4);
  constexpr int kSub = 4;
  // The artwork is laid out on a 32-unit square; every size samples the same shapes.
  const double unit = static_cast<double>(kIconSize) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Rgba s = sample((x + (sx + 0.5) / kSub) * unit, (y + (sy + 0.5) / kSub) * unit);
          r += s.r * s.a;
          g += s.g * s.a;
          b += s.b * s.a;
          a += s.a;
        }
      }
      auto* p = &px[(static_cast<size_t>(y) * size + x) * 4];
      // Straight (not premultiplied) alpha, as image consumers of RGBA expect.
      p[0] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * r / a)) : 0;
      p[1] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * g / a)) : 0;
      p[2] = a > 0 ? static_cast<std::uint8_t>(std::lround(255 * b / a)) : 0;
      p[3] = static_cast<std::uint8_t>(std::lround(255 * a / (kSub * kSub)));
    }
  }
  return px;
}

IconPixels draw_default_icon() {
  IconPixels px{};
  const auto drawn = draw_icon(kIconSize);
  std::copy(drawn.begin(), drawn.end(), px.begin());
  return px;
}

}  // namespace listorik
