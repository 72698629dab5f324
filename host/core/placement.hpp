// Where widgets go when they are gathered or when their stored place is off every screen.
// Plain rectangles in the desktop's logical pixels; no toolkit here.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "shell/types.hpp"

namespace listorik {

inline constexpr int kCascadeStep = 24;

// One monitor: its whole area and its work area (without panels and docks).
struct Screen {
  shell::Rect area;
  shell::Rect work;
};

// Top-left corners for `count` windows cascaded from the work area's top-left, each one step
// further right and down; a cascade that would leave the work area starts again at the top.
std::vector<shell::Position> cascade(const shell::Rect& work, int count, int step = kCascadeStep);

// The window's new top-left when its rectangle touches no screen: inside the work area of the
// nearest screen (by the gap between the rectangles). Nothing when it is on a screen already or
// there is no screen.
std::optional<shell::Position> bring_onto_a_screen(const shell::Rect& window, std::span<const Screen> screens);

}  // namespace listorik
