/*
 * Turns the user's setting and the facts gathered about the graphics into a yes or no on GPU
 * painting, with a reason in words. The parsed setting travels inside the facts, and the
 * decision's reason ends up in the log line. These functions work only on what they are handed and
 * query no device themselves.
 */
#include "core/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace listorik {
namespace {

// Mesa's CPU rasterisers answer like a GPU but paint on the processor, slower than WebKit's
// own software painting and with far more memory.
bool software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a non-ASCII byte in a plain char can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "swrast", "lavapipe"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

}  // namespace

RenderingChoice parse_rendering_choice(const char* value) {
  if (!value) return RenderingChoice::automatic;
  const std::string_view v(value);
  if (v == "software") return RenderingChoice::software;
  if (v == "hardware") return RenderingChoice::hardware;
  return RenderingChoice::automatic;
}

RenderingDecision decide_rendering(const GraphicsFacts& f) {
  // An explicit choice returns before any fact is looked at, so "hardware" holds even with an
  // empty render node.
  if (f.asked == RenderingChoice::software) return {false, "LISTORIK_RENDERING=software"};
  if (f.asked == RenderingChoice::hardware) return {true, "LISTORIK_RENDERING=hardware"};
  if (f.render_node.empty()) return {false, "no DRM render node"};
  if (!f.node_error.empty()) return {false, f.render_node + " cannot be opened: " + f.node_error};
  if (!f.test_painted) return {false, "no test frame was painted on " + f.render_node};
  // The dereference relies on the unset case having returned just above.
  if (!*f.test_painted) return {false, "the test frame on " + f.render_node + " failed: " + f.renderer};
  if (software_renderer(f.renderer)) return {false, f.render_node + " paints with the CPU renderer " + f.renderer};
  return {true, f.render_node + " painted a test frame with " + f.renderer};
}

std::string rendering_log_line(const RenderingDecision& d) {
  return std::string("web views paint ") + (d.hardware ? "with the GPU" : "in software") + ": " + d.reason;
}

}  // namespace listorik
