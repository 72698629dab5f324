// Bridge messages are bounded in size and depth before a value is built, and what passes can be
// used without deep recursion; window geometry from documents is refused or fitted.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/commands.hpp"
#include "core/json_util.hpp"
#include "core/permissions.hpp"
#include "core/window_rules.hpp"
#include "fakes.hpp"

namespace listorik {
namespace {

std::string nested_arrays(int depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string emit_with_payload(const std::string& payload) {
  return R"({"op":"event.emit","event":"note-changed","payload":)" + payload + "}";
}

TEST(MessageLimits, HostileDepthIsRefusedBeforeParsing) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      // The message object is level 1, its payload's outermost array level 2.
      {"payload at the limit", emit_with_payload(nested_arrays(kMaxJsonDepth - 1)), true},
      {"payload one past", emit_with_payload(nested_arrays(kMaxJsonDepth)), false},
      {"100000 arrays deep", emit_with_payload(nested_arrays(100000)), false},
      {"100000 objects deep", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s + "1" + std::string(100000, '}');
       }(),
       false},
      {"set_settings 100000 deep",
       R"({"op":"invoke","cmd":"set_settings","args":{"settings":{"x":)" + nested_arrays(100000) + "}}}", false},
      {"unbalanced opening only", std::string(100000, '['), false},
      // Brackets in strings are text, escaped quotes do not end a string.
      {"brackets inside a string", R"({"op":"x","t":")" + std::string(100000, '[') + R"("})", true},
      {"escaped quote then brackets", R"({"op":"x","t":"a\"[[[[","u":[[1]]})", true},
      {"escaped backslash ends string", R"({"op":"x","t":"\\","u":)" + nested_arrays(kMaxJsonDepth) + "}", false},
  };
  for (const auto& c : cases) {
    auto r = parse_json_strict(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error());
    if (!c.ok && !r.ok()) {
      EXPECT_NE(r.error().find("вложенность"), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

TEST(MessageLimits, DepthCounterStopsAtTheLimit) {
  EXPECT_EQ(json_nesting_depth("[]", 64), 1);
  EXPECT_EQ(json_nesting_depth(R"({"a":[{"b":[]}],"c":{}})", 64), 4);
  EXPECT_EQ(json_nesting_depth(nested_arrays(64), 64), 64);
  EXPECT_EQ(json_nesting_depth(nested_arrays(100000), 64), 65);
  EXPECT_EQ(json_nesting_depth(R"("[[[")", 64), 0);
}

TEST(MessageLimits, SizeIsCappedAtParseTime) {
  // A valid message just under the cap parses; one byte over is refused unread.
  const std::string head = R"({"op":"event.emit","event":"e","payload":")", tail = R"("})";
  std::string at_cap = head + std::string(kMaxMessageBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_cap.size(), kMaxMessageBytes);
  EXPECT_TRUE(parse_json_strict(at_cap).ok());
  std::string over = head + std::string(kMaxMessageBytes - head.size() - tail.size() + 1, 'x') + tail;
  auto r = parse_json_strict(over);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("МиБ"), std::string::npos) << r.error();
  // The same bound for a reader that only knows how many bytes it holds so far.
  EXPECT_TRUE(check_message_size(kMaxMessageBytes).ok());
  auto piecewise = check_message_size(kMaxMessageBytes + 1);
  ASSERT_FALSE(piecewise.ok());
  EXPECT_EQ(piecewise.error(), r.error());
}

TEST(MessageLimits, AValueAtTheLimitCanBeCopiedDumpedAndUsedByCommands) {
  // What the bridge does with a payload it accepted: copy it, dump it into the dispatch script,
  // hand it to a command.
  auto parsed = parse_json_strict(
      R"({"op":"invoke","cmd":"set_settings","args":{"settings":{"theme":"dark","x":)" +
      nested_arrays(kMaxJsonDepth - 4) + "}}}");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const shell::json copy = *parsed;
  EXPECT_EQ(copy.dump().size(), parsed->dump().size());
  testing::TempDir tmp;
  testing::FakeApplication app;
  app.services_.config_dir = tmp.path();
  auto r = run_command(app, nullptr, "set_settings", copy.at("args"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(run_command(app, nullptr, "get_settings", shell::json::object())->at("theme"), "dark");
}

// ---- window geometry ----------------------------------------------------------------------

TEST(WindowRules, SizesAreRefusedOrFittedToTheWorkArea) {
  const std::optional<shell::Rect> area = shell::Rect{0, 27, 1600, 973};
  const std::optional<shell::Rect> none;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double w, h;
    std::optional<shell::Rect> area;
    bool ok;
    int out_w, out_h;
  };
  const Case cases[] = {
      {320, 380, area, true, 320, 380},
      {200.4, 36.6, area, true, 200, 37},
      {1, 1, area, true, 1, 1},
      {2000, 380, area, true, 1600, 380},           // wider than the monitor: fitted
      {320, 5000, area, true, 320, 973},
      {30000, 30000, area, true, 1600, 973},
      {30000, 30000, none, true, 30000, 30000},      // no monitor known: only the hard bound
      {40000, 40000, area, false, 0, 0},             // no real geometry at all
      {1e10, 380, area, false, 0, 0},
      {320, 32768, none, false, 0, 0},
      {0, 380, area, false, 0, 0},
      {320, 0.5, area, false, 0, 0},
      {-320, 380, area, false, 0, 0},
      {inf, 380, area, false, 0, 0},
      {320, nan, area, false, 0, 0},
      {-inf, -inf, none, false, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = checked_window_size(c.w, c.h, c.area);
    ASSERT_EQ(r.ok(), c.ok) << c.w << "x" << c.h;
    if (c.ok) {
      EXPECT_EQ(r->width, c.out_w) << c.w << "x" << c.h;
      EXPECT_EQ(r->height, c.out_h) << c.w << "x" << c.h;
    } else {
      EXPECT_EQ(r.error(), "недопустимый размер окна");
    }
  }
  // A minimum of 0 means none; otherwise the same bounds.
  EXPECT_EQ(checked_minimum_size(0, 0, area)->width, 0);
  EXPECT_EQ(checked_minimum_size(99999, 36, area).ok(), false);
  EXPECT_EQ(checked_minimum_size(5000, 36, area)->width, 1600);
  EXPECT_FALSE(checked_minimum_size(-1, 36, area).ok());
}

TEST(WindowRules, PositionsMayLeaveTheMonitorButNotTheCoordinateSpace) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    bool ok;
  };
  const Case cases[] = {{100, 120, true},   {-250, -10, true}, {5000, 4000, true}, {32767, -32767, true},
                        {32768, 0, false},  {0, -32768, false}, {1e10, 0, false},  {nan, 0, false},
                        {0, inf, false},    {-inf, 0, false}};
  for (const auto& c : cases) {
    auto r = checked_window_position(c.x, c.y);
    ASSERT_EQ(r.ok(), c.ok) << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_EQ(r->x, static_cast<int>(c.x));
      EXPECT_EQ(r->y, static_cast<int>(c.y));
    } else {
      EXPECT_EQ(r.error(), "недопустимое положение окна");
    }
  }
}

TEST(WindowRules, OnlyTheProgramsOwnLabelsMayBeCreated) {
  for (const char* label : {"main", "sticky-", "sticky-3f2a", "sticky-a/b"}) EXPECT_TRUE(window_label_creatable(label)) << label;
  for (const char* label : {"", "helper", "Main", "main2", "sticky", "stickynote", "x-sticky-1"})
    EXPECT_FALSE(window_label_creatable(label)) << label;
}

}  // namespace
}  // namespace listorik
