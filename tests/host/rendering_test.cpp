/*
 * Tests the choice between GPU and software rendering as a pure decision. What is known about the
 * graphics system is passed in as plain values, so the table runs on a machine without a GPU.
 * decide_rendering() turns these facts into a flag and a reason, and rendering_log_line() puts
 * both into one line.
 */
#include <gtest/gtest.h>

#include "core/rendering.hpp"

namespace listorik {
namespace {

// reason_part is a fragment that must occur in the reason, which leaves the rest of the wording
// free to change.
struct Case {
  const char* name;
  GraphicsFacts facts;
  bool hardware;
  const char* reason_part;
};

TEST(Rendering, DecisionTable) {
  const std::string node = "/dev/dri/renderD128";
  // An explicit choice outranks the evidence both ways: hardware wins even without a node,
  // software even with a working GPU. In automatic mode one failed step is enough for software. A
  // test that was not run (nullopt) has a different reason from one that failed (false). The last
  // text holds the error after a failed test and the renderer's name after a successful one.
  const Case cases[] = {
      {"no render node", {}, false, "no DRM render node"},
      {"node without access", {RenderingChoice::automatic, node, "Permission denied"}, false, "Permission denied"},
      {"node, test not run", {RenderingChoice::automatic, node, "", std::nullopt}, false, "no test frame"},
      {"test frame failed", {RenderingChoice::automatic, node, "", false, "eglInitialize failed"}, false,
       "eglInitialize failed"},
      {"CPU renderer", {RenderingChoice::automatic, node, "", true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false,
       "CPU renderer"},
      {"CPU renderer, other case", {RenderingChoice::automatic, node, "", true, "Mesa SoftPipe"}, false, "CPU"},
      {"working GPU", {RenderingChoice::automatic, node, "", true, "AMD Radeon RX 6600 (radeonsi)"}, true,
       "painted a test frame with AMD"},
      {"software asked, GPU works", {RenderingChoice::software, node, "", true, "Mesa Intel(R) UHD 620"}, false,
       "LISTORIK_RENDERING=software"},
      {"hardware asked, no node", {RenderingChoice::hardware}, true, "LISTORIK_RENDERING=hardware"},
  };
  for (const auto& c : cases) {
    const auto d = decide_rendering(c.facts);
    EXPECT_EQ(d.hardware, c.hardware) << c.name;
    EXPECT_NE(d.reason.find(c.reason_part), std::string::npos) << c.name << ": " << d.reason;
    const auto line = rendering_log_line(d);
    EXPECT_NE(line.find(c.hardware ? "with the GPU" : "in software"), std::string::npos) << c.name;
    EXPECT_NE(line.find(d.reason), std::string::npos) << c.name;
  }
}

// A null pointer is what getenv() returns for an unset variable. Values are matched exactly, so
// "HARDWARE" and unknown words fall back to automatic instead of forcing a mode.
TEST(Rendering, ChoiceFromEnvironment) {
  EXPECT_EQ(parse_rendering_choice(nullptr), RenderingChoice::automatic);
  EXPECT_EQ(parse_rendering_choice(""), RenderingChoice::automatic);
  EXPECT_EQ(parse_rendering_choice("software"), RenderingChoice::software);
  EXPECT_EQ(parse_rendering_choice("hardware"), RenderingChoice::hardware);
  EXPECT_EQ(parse_rendering_choice("HARDWARE"), RenderingChoice::automatic);
  EXPECT_EQ(parse_rendering_choice("gpu"), RenderingChoice::automatic);
}

}  // namespace
}  // namespace listorik
