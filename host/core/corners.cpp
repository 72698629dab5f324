// Rounded-rectangle regions built as spans, the shape a window is cut to.
#include "core/corners.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace listorik {

int corner_diameter(double scale) {
  const double d = std::round(kCornerDiameter * scale);  // std::round: halves away from zero
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(d);
}

std::optional<shell::Region> round_rect_region(int right, int bottom, int d) {
  if (right <= 0 || bottom <= 0) return std::nullopt;
  d = std::clamp(d, 0, std::min(right, bottom));
  const double r = d / 2.0;
  // Horizontal inset of row y: a pixel belongs to the shape when its centre lies inside the
  // corner ellipse's quarter (or beyond the corner zone).
  auto inset = [&](int y) -> int {
    if (d < 2) return 0;
    const double cy = y + 0.5;
    double dy = 0;
    if (cy < r)
      dy = r - cy;
    else if (cy > bottom - r)
      dy = cy - (bottom - r);
    else
      return 0;
    const double dx = std::sqrt(std::max(0.0, r * r - dy * dy));
    return std::max(0, static_cast<int>(std::ceil(r - dx - 0.5)));
  };
  shell::Region region;
  int y = 0;
  while (y < bottom) {
    const int in = inset(y);
    int end = y + 1;
    while (end < bottom && inset(end) == in) ++end;
    if (right - 2 * in > 0) region.push_back({in, y, right - 2 * in, end - y});
    y = end;
  }
  if (region.empty()) return std::nullopt;
  return region;
}

}  // namespace listorik
