// Gathering and rescuing widget windows.
#include "core/placement.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace listorik {
namespace {

// Strict comparisons: rectangles that only share an edge do not overlap, so a window just beside a
// screen counts as off it.
bool overlaps(const shell::Rect& a, const shell::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Squared gap between two rectangles (0 when they touch or overlap).
std::int64_t gap2(const shell::Rect& a, const shell::Rect& b) {
  const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.x} - (a.x + a.width), std::int64_t{a.x} - (b.x + b.width)});
  const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.y} - (a.y + a.height), std::int64_t{a.y} - (b.y + b.height)});
  return dx * dx + dy * dy;
}

// A window as large as the range or larger goes to its start, which also keeps clamp's upper bound
// from falling below the lower.
int clamp_into(int pos, int size, int start, int length) {
  if (size >= length) return start;
  return std::clamp(pos, start, start + length - size);
}

}  // namespace

std::vector<shell::Position> cascade(const shell::Rect& work, int count, int step) {
  std::vector<shell::Position> out;
  int k = 1;
  for (int i = 0; i < count; ++i, ++k) {
    // Starts the diagonal again before it comes within a step of the far edge: for a 100 × 100
    // area at 0,0 and step 20 the offsets are 20, 40, 60, 20.
    if (work.x + k * step >= work.x + work.width - step || work.y + k * step >= work.y + work.height - step) k = 1;
    out.push_back({work.x + k * step, work.y + k * step});
  }
  return out;
}

std::optional<shell::Position> bring_onto_a_screen(const shell::Rect& window, std::span<const Screen> screens) {
  if (screens.empty()) return std::nullopt;
  // A zero-sized window still has a place: count it as one pixel.
  shell::Rect w = window;
  w.width = std::max(w.width, 1);
  w.height = std::max(w.height, 1);
  const Screen* best = nullptr;
  std::int64_t best_gap = std::numeric_limits<std::int64_t>::max();
  for (const auto& s : screens) {
    if (overlaps(w, s.area)) return std::nullopt;
    const auto g = gap2(w, s.area);
    // Strictly less, so the earlier screen wins a tie.
    if (g < best_gap) {
      best_gap = g;
      best = &s;
    }
  }
  // Overlap was judged on the full area, but the new place is inside the work area: x 3000 with
  // width 300, on a work area from 0 to 1920, becomes 1620.
  return shell::Position{clamp_into(w.x, w.width, best->work.x, best->work.width),
                         clamp_into(w.y, w.height, best->work.y, best->work.height)};
}

}  // namespace listorik
