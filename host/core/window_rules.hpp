// The bounds every window size and position from a document must keep: what the desktop can
// show, not what a number can hold. Pure functions; the shell supplies the work area.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// A window title is at most this many characters (code points), the "…" included.
inline constexpr std::size_t kMaxWindowTitleChars = 200;

// The title a window shows for text that comes from a document: invalid UTF-8 repaired (each
// bad sequence becomes U+FFFD), control characters and line breaks turned into spaces (a title
// is one line, and a NUL would end it early), and anything past kMaxWindowTitleChars cut off
// with "…" as its last character.
std::string window_title(std::string_view text);

}  // namespace listorik
