// Sizes and positions from documents: refused when they are no real geometry, fitted to the
// monitor otherwise. A window larger than the desktop helps nobody and can exhaust the X
// server's memory.
#include "core/window_rules.hpp"

#include <algorithm>
#include <cmath>

namespace listorik {
namespace {

bool sane(double v, double lowest) { return std::isfinite(v) && v >= lowest && v <= kMaxWindowCoordinate; }

int clamp_to(double v, std::optional<int> limit) {
  int n = static_cast<int>(std::lround(v));
  if (limit && *limit > 0) n = std::min(n, *limit);
  return n;
}

Result<shell::Size> fitted(double width, double height, double lowest, const std::optional<shell::Rect>& area) {
  if (!sane(width, lowest) || !sane(height, lowest)) return fail("недопустимый размер окна");
  const std::optional<int> max_w = area ? std::optional<int>(area->width) : std::nullopt;
  const std::optional<int> max_h = area ? std::optional<int>(area->height) : std::nullopt;
  return shell::Size{clamp_to(width, max_w), clamp_to(height, max_h)};
}

}  // namespace

Result<shell::Size> checked_window_size(double width, double height, const std::optional<shell::Rect>& work_area) {
  return fitted(width, height, 1, work_area);
}

Result<shell::Size> checked_minimum_size(double width, double height, const std::optional<shell::Rect>& work_area) {
  return fitted(width, height, 0, work_area);
}

Result<shell::Position> checked_window_position(double x, double y) {
  if (!sane(x, -kMaxWindowCoordinate) || !sane(y, -kMaxWindowCoordinate)) return fail("недопустимое положение окна");
  return shell::Position{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

}  // namespace listorik
