// Whether the web views paint with the GPU or in software, decided once at start from what
// the platform found out about the machine's graphics.
#pragma once

#include <optional>
#include <string>

namespace listorik {

enum class RenderingChoice { automatic, software, hardware };

/// What was found; later checks are only made when the earlier ones passed.
struct GraphicsFacts {
  /// The user's choice (environment LISTORIK_RENDERING), automatic when unset or unknown.
  RenderingChoice asked = RenderingChoice::automatic;
  /// The DRM render node found (e.g. "/dev/dri/renderD128"), empty when there is none.
  std::string render_node;
  /// Why the render node cannot be opened for reading and writing; empty when it can.
  std::string node_error;
  /// Whether a test frame was painted through the node and read back right (unset: not tried).
  std::optional<bool> test_painted;
  /// The GL renderer that painted it, or why the test failed.
  std::string renderer;
};

struct RenderingDecision {
  bool hardware = false;
  std::string reason;
};

/// The rule: the GPU only where a render node exists, opens, and a test frame painted on a
/// hardware renderer; software everywhere else, and whatever the user asked for.
RenderingDecision decide_rendering(const GraphicsFacts& facts);

/// LISTORIK_RENDERING's value as a choice: "software", "hardware", anything else automatic.
RenderingChoice parse_rendering_choice(const char* value);

/// The one log line that says which painting is used and why.
std::string rendering_log_line(const RenderingDecision& d);

}  // namespace listorik
