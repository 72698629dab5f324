// The bounds every window size and position from a document must keep: what the desktop can
// show, not what a number can hold. Pure functions; the shell supplies the work area.
#pragma once

#include <optional>

#include "core/result.hpp"
#include "shell/types.hpp"

namespace listorik {

// Past this, in logical pixels, a size or a coordinate is not a mistake of a few pixels but
// nonsense (X11 itself stops at 32767), and is refused instead of clamped.
inline constexpr double kMaxWindowCoordinate = 32767;

// A window's inner size: finite, at least 1 × 1 and at most kMaxWindowCoordinate, else an
// error; then clamped to the work area of the monitor (its size), when one is known.
Result<shell::Size> checked_window_size(double width, double height, const std::optional<shell::Rect>& work_area);

// A minimum size as a window asks for it at creation: 0 is allowed (no minimum), the rest as
// for sizes.
Result<shell::Size> checked_minimum_size(double width, double height, const std::optional<shell::Rect>& work_area);

// A window's position: finite and within ±kMaxWindowCoordinate, else an error. Positions off
// the monitors are legal (a widget may hang over the edge), so nothing is clamped.
Result<shell::Position> checked_window_position(double x, double y);

}  // namespace listorik
