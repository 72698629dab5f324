// Plain values exchanged between the window shell and the rest of the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace listorik::shell {

struct Position {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Rect&) const = default;
};

struct MonitorInfo {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale_factor = 1.0;
};

// A window shape as a union of rectangles in window coordinates (physical pixels).
using Region = std::vector<Rect>;

// Options of a window created at run time (the document's window.create request).
struct WindowOptions {
  std::string label;
  std::string url;  // relative to app://localhost/
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool maximizable = true;
  bool shadow = true;
  bool visible = true;
  bool centered = false;
};

}  // namespace listorik::shell
