// Rounded window shape for frameless windows: the corner ellipse diameter from the scale
// factor and the rounded-rectangle region as horizontal spans.
#pragma once

#include <optional>

#include "shell/types.hpp"

namespace listorik {

inline constexpr double kCornerDiameter = 9.0;  // logical px

// round(9 × scale), halves away from zero, clamped to int32; NaN gives 0.
int corner_diameter(double scale);

// The region covering (0, 0)–(right, bottom) (exclusive) with corner ellipses d × d, as
// one rectangle per run of equal rows. Nothing when the rectangle is empty.
std::optional<shell::Region> round_rect_region(int right, int bottom, int d);

}  // namespace listorik
