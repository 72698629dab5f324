// Settings file: reading rules, the exact bytes written, the folder and the commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/commands.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"
#include "fakes.hpp"

namespace listorik {
namespace {

using testing::FakeApplication;
using testing::FakeServices;
using testing::TempDir;

struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  Settings expected;
};

class SettingsReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReading, AppliesReadingRules) {
  const auto& c = GetParam();
  auto r = parse_settings_text(c.text);
  ASSERT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error());
  if (c.ok) EXPECT_EQ(*r, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReading,
    ::testing::Values(
        ReadCase{"camel", R"({"startMode":"widgets","collapseAfterCopy":true,"theme":"dark"})", true,
                 {"widgets", true, "dark"}},
        ReadCase{"snake_aliases", R"({"start_mode": "widgets", "collapse_after_copy": true})", true,
                 {"widgets", true, ""}},
        ReadCase{"case_kept", R"({"theme": "Dark"})", true, {"", false, "Dark"}},
        ReadCase{"empty_object", "{}", true, {}},
        ReadCase{"collapse_number", R"({"startMode":"widgets","collapseAfterCopy": 1})", false, {}},
        ReadCase{"collapse_string", R"({"collapseAfterCopy": "true"})", false, {}},
        ReadCase{"collapse_null", R"({"collapseAfterCopy": null})", false, {}},
        ReadCase{"start_null", R"({"startMode": null, "theme": "dark"})", false, {}},
        ReadCase{"start_bool", R"({"startMode": true})", false, {}},
        ReadCase{"theme_number", R"({"theme": 2})", false, {}},
        ReadCase{"theme_array", R"({"theme": ["dark"]})", false, {}},
        ReadCase{"theme_object", R"({"theme": {"v": "dark"}})", false, {}},
        ReadCase{"alias_twice", R"({"startMode": "window", "start_mode": "widgets"})", false, {}},
        ReadCase{"same_key_twice", R"({"theme": "dark", "theme": "light"})", false, {}},
        ReadCase{"collapse_alias_twice", R"({"collapse_after_copy": true, "collapseAfterCopy": false})", false, {}},
        ReadCase{"unknown_members",
                 R"({"extra": {"theme": 5, "startMode": null, "deep": [1, {"x": [true]}]}, "n": null,
                     "list": [1, 2], "startMode": "widgets", "theme": "light", "more": 1.5})",
                 true, {"widgets", false, "light"}},
        ReadCase{"unknown_key_repeated", R"({"x": 1, "x": 2, "theme": "dark"})", true, {"", false, "dark"}},
        ReadCase{"whitespace_around", " \t\r\n{\"theme\":\"dark\"} \n\r\t", true, {"", false, "dark"}},
        ReadCase{"bom", "\xEF\xBB\xBF{\"theme\":\"dark\"}", false, {}},
        ReadCase{"second_value", R"({"theme":"dark"} {})", false, {}},
        ReadCase{"trailing_text", "{\"theme\":\"dark\"}x", false, {}},
        ReadCase{"trailing_nul", std::string("{\"theme\":\"dark\"}\0", 17), false, {}},
        ReadCase{"not_object_array", R"([{"theme":"dark"}])", false, {}},
        ReadCase{"not_object_string", R"("dark")", false, {}},
        ReadCase{"not_utf8", "{\"theme\":\"d\xFF\"}", false, {}},
        ReadCase{"empty_text", "", false, {}},
        ReadCase{"truncated", "{\"theme\":\"da", false, {}},
        ReadCase{"escapes", R"({"startMode":"wid\u0067ets","theme":"a\"b"})", true, {"widgets", false, "a\"b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, ExactLayout) {
  EXPECT_EQ(serialize_settings({"window", false, "auto"}),
            "{\n  \"startMode\": \"window\",\n  \"collapseAfterCopy\": false,\n  \"theme\": \"auto\"\n}");
  EXPECT_EQ(serialize_settings({"", true, "light"}),
            "{\n  \"startMode\": \"\",\n  \"collapseAfterCopy\": true,\n  \"theme\": \"light\"\n}");
  // Quotes, backslashes and control characters escaped; other characters as plain UTF-8.
  EXPECT_EQ(serialize_settings({"a\"b\\c\n\x01", false, "тёмная"}),
            "{\n  \"startMode\": \"a\\\"b\\\\c\\n\\u0001\",\n  \"collapseAfterCopy\": false,\n"
            "  \"theme\": \"тёмная\"\n}");
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  FakeApplication app;
  void SetUp() override { app.services_.config_dir = tmp.path() / "config"; }
  std::filesystem::path file() const { return tmp.path() / "config" / "ru.listorik.app" / "settings.json"; }
  Result<shell::json> invoke(std::string_view name, const shell::json& args = shell::json::object()) {
    return run_command(app, nullptr, name, args);
  }
};

TEST_F(SettingsCommands, DefaultsWithoutFileCreateFolderButNotFile) {
  auto r = invoke("get_settings");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto"})");
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(read_start_mode(app.services_), "window");
}

TEST_F(SettingsCommands, SetThenGetRoundTripsAndWritesExactBytes) {
  auto set = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"light"}})"));
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_TRUE(set->is_null());
  EXPECT_EQ(slurp(file()), "{\n  \"startMode\": \"\",\n  \"collapseAfterCopy\": false,\n  \"theme\": \"light\"\n}");
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"light"})");

  ASSERT_TRUE(invoke("set_settings", shell::json::parse(
                                         R"({"settings":{"startMode":"tray","collapseAfterCopy":true,"theme":"dark"}})"))
                  .ok());
  EXPECT_EQ(slurp(file()), "{\n  \"startMode\": \"tray\",\n  \"collapseAfterCopy\": true,\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":true,"theme":"dark"})");

  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"startMode":"widgets"}})")).ok());
  EXPECT_EQ(read_start_mode(app.services_), "widgets");
  // No temporary file is left beside the settings.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(SettingsCommands, MalformedFileReadsAsDefaultsAndIsReplacedBySet) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"startMode":"widgets","collapseAfterCopy":1})";
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto"})");
  EXPECT_EQ(read_start_mode(app.services_), "window");
  EXPECT_EQ(slurp(file()), R"({"startMode":"widgets","collapseAfterCopy":1})");  // not repaired by reading
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"startMode":"widgets"}})")).ok());
  EXPECT_EQ(read_start_mode(app.services_), "widgets");
}

TEST_F(SettingsCommands, BadArgumentIsRejectedWithoutTouchingTheFile) {
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})")).ok());
  const std::string before = slurp(file());
  for (const char* args : {R"({})", R"({"settings": null})", R"({"settings": "x"})",
                           R"({"settings": {"collapseAfterCopy": "yes"}})",
                           R"({"settings": {"startMode": "window", "start_mode": "widgets"}})"}) {
    auto r = invoke("set_settings", shell::json::parse(args));
    ASSERT_FALSE(r.ok()) << args;
    EXPECT_NE(r.error().find("`settings`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("set_settings"), std::string::npos) << r.error();
  }
  auto r = invoke("set_settings", shell::json::parse(R"({"settings": {"collapseAfterCopy": "yes"}})"));
  EXPECT_NE(r.error().find("collapseAfterCopy"), std::string::npos) << "the reason is named: " << r.error();
  EXPECT_EQ(slurp(file()), before);
}

TEST_F(SettingsCommands, UncreatableFolder) {
  // A file where the settings folder should be.
  std::filesystem::create_directories(tmp.path() / "config");
  std::ofstream(tmp.path() / "config" / "ru.listorik.app") << "x";
  auto r = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "не найден каталог настроек");
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto"})");

  app.services_.config_dir.reset();
  EXPECT_EQ(invoke("set_settings", shell::json::parse(R"({"settings":{}})")).error(), "не найден каталог настроек");
  EXPECT_EQ(read_start_mode(app.services_), "window");
}

TEST_F(SettingsCommands, WriteFailureReportsTheOsError) {
  if (::geteuid() == 0) {
    // root ignores directory permissions; a directory in the file's place fails the rename.
    std::filesystem::create_directories(file());
    std::filesystem::create_directories(file() / "child");
    auto r = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();
    EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
    return;
  }
  std::filesystem::create_directories(file().parent_path());
  ::chmod(file().parent_path().c_str(), 0500);
  auto r = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

TEST(CommandTable, HasExactlyTheFiveCommands) {
  std::vector<std::string_view> names;
  for (const auto& c : command_table()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"get_settings", "set_settings", "desktop_wallpaper",
                                                  "apply_window_effect", "round_window_corners"}));
  FakeApplication app;
  for (const char* name : {"GET_SETTINGS", "get_settings ", "nope", ""}) {
    auto r = run_command(app, nullptr, name, shell::json::object());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_NE(r.error().find("не существует"), std::string::npos) << r.error();
  }
  auto effect = run_command(app, nullptr, "apply_window_effect", shell::json::object());
  ASSERT_TRUE(effect.ok());
  EXPECT_TRUE(effect->is_null());
}

TEST(StrictJson, RejectsDuplicateKeysAtAnyDepth) {
  EXPECT_TRUE(parse_json_strict(R"({"a":{"b":1},"c":{"b":2}})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"op":"invoke","args":{"settings":{"theme":"a","theme":"b"}}})").ok());
  EXPECT_FALSE(parse_json_strict("{").ok());
}

}  // namespace
}  // namespace listorik
