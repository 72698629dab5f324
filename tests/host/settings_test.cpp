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

// One settings text and its expected outcome. The expected value is compared only when ok is true,
// so refused rows leave it as {}. The name becomes part of the generated test name, so it must be
// unique and hold only letters, digits and underscores.
struct ReadCase {
  const char* name;
  // A std::string rather than a C string, because the trailing_nul row carries a zero byte that a
  // const char* would cut off.
  std::string text;
  bool ok;
  Settings expected;
};

// Holds no state; it ties the table of rows to the single test body, so each row runs and fails as
// a separate test.
class SettingsReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReading, AppliesReadingRules) {
  const auto& c = GetParam();
  auto r = parse_settings_text(c.text);
  // ASSERT stops the row here on a mismatch, since the next check dereferences the result and
  // needs it to hold a value.
  ASSERT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error());
  if (c.ok) EXPECT_EQ(*r, c.expected) << c.name;
}

// The braces fill Settings in order: start mode, collapse flag, theme, all-desktops flag,
// shortcut. Values left out keep the member defaults, true for the flag and Ctrl+Alt+N for the
// shortcut. One bad known member refuses the whole text: start_null fails although its theme is
// valid. A known member may appear once under either spelling, while unknown members may repeat
// and hold anything. In trailing_nul the object is 16 bytes long, so length 17 takes in the
// explicit zero byte.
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
        ReadCase{"all_desktops_off", R"({"widgetsOnAllDesktops": false, "theme": "dark"})", true,
                 {"", false, "dark", false}},
        ReadCase{"all_desktops_snake", R"({"widgets_on_all_desktops": false})", true, {"", false, "", false}},
        ReadCase{"all_desktops_missing_means_on", R"({"startMode": "window"})", true, {"window", false, "", true}},
        ReadCase{"all_desktops_string", R"({"widgetsOnAllDesktops": "false"})", false, {}},
        ReadCase{"all_desktops_twice", R"({"widgetsOnAllDesktops": true, "widgets_on_all_desktops": true})", false, {}},
        ReadCase{"shortcut_off", R"({"newNoteShortcut": ""})", true, {"", false, "", true, ""}},
        ReadCase{"shortcut_snake", R"({"new_note_shortcut": "Super+K"})", true, {"", false, "", true, "Super+K"}},
        ReadCase{"shortcut_null", R"({"newNoteShortcut": null})", false, {}},
        ReadCase{"escapes", R"({"startMode":"wid\u0067ets","theme":"a\"b"})", true, {"widgets", false, "a\"b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The layout is a contract down to the byte: two-space indent, fixed member order and no newline
// after the closing brace. The first call leaves out the shortcut, which is still written, with
// its default.
TEST(SettingsFile, ExactLayout) {
  EXPECT_EQ(serialize_settings({"widgets", true, "dark", false}),
            "{\n  \"startMode\": \"widgets\",\n  \"collapseAfterCopy\": true,\n  \"theme\": \"dark\",\n"
            "  \"widgetsOnAllDesktops\": false,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}");
  // Only three values are given, yet all five members appear in the output; defaults are written
  // out, not omitted.
  EXPECT_EQ(serialize_settings({"window", false, "auto"}),
            "{\n  \"startMode\": \"window\",\n  \"collapseAfterCopy\": false,\n  \"theme\": \"auto\",\n  \"widgetsOnAllDesktops\": true,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}");
  // An empty start mode is stored as an empty string. Turning it into "window" is left to the
  // reading side, as the get_settings tests show.
  EXPECT_EQ(serialize_settings({"", true, "light"}),
            "{\n  \"startMode\": \"\",\n  \"collapseAfterCopy\": true,\n  \"theme\": \"light\",\n  \"widgetsOnAllDesktops\": true,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}");
  // Quotes, backslashes and control characters escaped; other characters as plain UTF-8.
  EXPECT_EQ(serialize_settings({"a\"b\\c\n\x01", false, "тёмная"}),
            "{\n  \"startMode\": \"a\\\"b\\\\c\\n\\u0001\",\n  \"collapseAfterCopy\": false,\n"
            "  \"theme\": \"тёмная\",\n  \"widgetsOnAllDesktops\": true,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}");
}

// Reads the raw bytes; binary mode rules out newline translation. A file that can't be opened
// gives an empty string rather than an error, so a missing file shows up as a mismatch in the
// comparison.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the commands by name through run_command against a fake application whose configuration
// folder lies in a temporary directory. GoogleTest builds a new fixture object for each test, so
// no settings carry over from one to the next.
class SettingsCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  FakeApplication app;
  // Only the path is set; the folder isn't created. Tests that place a file by hand before any
  // command has run must create the folders first.
  void SetUp() override { app.services_.config_dir = tmp.path() / "config"; }
  // Computes the path where the commands are expected to keep the settings; it touches nothing on
  // disk.
  std::filesystem::path file() const { return tmp.path() / "config" / "ru.listorik.app" / "settings.json"; }
  // The default argument is an empty object, which is all get_settings needs. The set_settings
  // calls wrap their values in a "settings" member.
  Result<shell::json> invoke(std::string_view name, const shell::json& args = shell::json::object()) {
    return run_command(app, nullptr, name, args);
  }
};

// Reading has one side effect: the application folder comes into being. The file itself appears
// only with the first successful set_settings.
TEST_F(SettingsCommands, DefaultsWithoutFileCreateFolderButNotFile) {
  auto r = invoke("get_settings");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto","widgetsOnAllDesktops":true,"newNoteShortcut":"Ctrl+Alt+N"})");
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(file()));
  // read_start_mode takes the services directly instead of going through a command, so it is
  // checked separately and must agree with get_settings.
  EXPECT_EQ(read_start_mode(app.services_), "window");
}

// The file keeps what was sent, while get_settings hands out usable values. A start mode left out
// is stored as "" and answered as "window"; "tray" is stored as "tray" and also answered as
// "window".
TEST_F(SettingsCommands, SetThenGetRoundTripsAndWritesExactBytes) {
  auto set = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"light"}})"));
  ASSERT_TRUE(set.ok()) << set.error();
  // Success carries no data: the answer is a JSON null, not an echo of the settings.
  EXPECT_TRUE(set->is_null());
  EXPECT_EQ(slurp(file()), "{\n  \"startMode\": \"\",\n  \"collapseAfterCopy\": false,\n  \"theme\": \"light\",\n  \"widgetsOnAllDesktops\": true,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}");
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"light","widgetsOnAllDesktops":true,"newNoteShortcut":"Ctrl+Alt+N"})");

  ASSERT_TRUE(invoke("set_settings", shell::json::parse(
                                         R"({"settings":{"startMode":"tray","collapseAfterCopy":true,"theme":"dark"}})"))
                  .ok());
  // The unrecognised start mode reaches the file unchanged, so the fallback to "window" must
  // happen on reading, not on writing.
  EXPECT_EQ(slurp(file()), "{\n  \"startMode\": \"tray\",\n  \"collapseAfterCopy\": true,\n  \"theme\": \"dark\",\n  \"widgetsOnAllDesktops\": true,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}");
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":true,"theme":"dark","widgetsOnAllDesktops":true,"newNoteShortcut":"Ctrl+Alt+N"})");

  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"startMode":"widgets"}})")).ok());
  EXPECT_EQ(read_start_mode(app.services_), "widgets");
  // No temporary file is left beside the settings.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

// The number in collapseAfterCopy spoils the whole file, so its valid "widgets" start mode is
// ignored too and the answer is entirely defaults.
TEST_F(SettingsCommands, MalformedFileReadsAsDefaultsAndIsReplacedBySet) {
  // An output stream doesn't create folders. Without this step the write below would fail silently
  // and the defaults would come from a missing file instead of a malformed one.
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"startMode":"widgets","collapseAfterCopy":1})";
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto","widgetsOnAllDesktops":true,"newNoteShortcut":"Ctrl+Alt+N"})");
  EXPECT_EQ(read_start_mode(app.services_), "window");
  EXPECT_EQ(slurp(file()), R"({"startMode":"widgets","collapseAfterCopy":1})");  // not repaired by reading
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"startMode":"widgets"}})")).ok());
  EXPECT_EQ(read_start_mode(app.services_), "widgets");
}

// The argument follows the same rules as the file: wrong types and a member given under both
// spellings are refused. The check has to come before any write, since the file must stay byte for
// byte as it was.
TEST_F(SettingsCommands, BadArgumentIsRejectedWithoutTouchingTheFile) {
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})")).ok());
  // Taken after a successful change, so the final comparison is against real content and not
  // against the empty string of a missing file.
  const std::string before = slurp(file());
  for (const char* args : {R"({})", R"({"settings": null})", R"({"settings": "x"})",
                           R"({"settings": {"collapseAfterCopy": "yes"}})",
                           R"({"settings": {"startMode": "window", "start_mode": "widgets"}})"}) {
    auto r = invoke("set_settings", shell::json::parse(args));
    ASSERT_FALSE(r.ok()) << args;
    // The message must name both the argument and the command, so a caller can tell which call was
    // wrong.
    EXPECT_NE(r.error().find("`settings`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("set_settings"), std::string::npos) << r.error();
  }
  // Repeats one case from the loop to check that the inner reason, the name of the offending
  // member, survives inside the outer message.
  auto r = invoke("set_settings", shell::json::parse(R"({"settings": {"collapseAfterCopy": "yes"}})"));
  EXPECT_NE(r.error().find("collapseAfterCopy"), std::string::npos) << "the reason is named: " << r.error();
  EXPECT_EQ(slurp(file()), before);
}

TEST_F(SettingsCommands, UncreatableFolder) {
  // A file where the settings folder should be.
  std::filesystem::create_directories(tmp.path() / "config");
  // A plain file under the folder's name makes creating the folder fail even for root, which a
  // permission change would not do.
  std::ofstream(tmp.path() / "config" / "ru.listorik.app") << "x";
  auto r = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "не найден каталог настроек");
  // Only the change reports an error. Reading from the same broken place still succeeds, with
  // defaults.
  EXPECT_EQ(invoke("get_settings")->dump(), R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto","widgetsOnAllDesktops":true,"newNoteShortcut":"Ctrl+Alt+N"})");

  // With no configuration folder known at all, the error is the same. The empty settings object
  // sent here is valid under the reading rules, so the message comes from the folder and not from
  // the argument.
  app.services_.config_dir.reset();
  EXPECT_EQ(invoke("set_settings", shell::json::parse(R"({"settings":{}})")).error(), "не найден каталог настроек");
  EXPECT_EQ(read_start_mode(app.services_), "window");
}

TEST_F(SettingsCommands, WriteFailureReportsTheOsError) {
  if (::geteuid() == 0) {
    // root ignores directory permissions. A directory in the file's place is kept aside as
    // settings.json.bak; a non-empty folder already under that name fails the write.
    std::filesystem::create_directories(file() / "child");
    // With non-empty directories under both names, the one in the file's place can't be renamed
    // over the other, so setting it aside fails.
    std::filesystem::create_directories(file().parent_path() / "settings.json.bak" / "child");
    auto r = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})"));
    ASSERT_FALSE(r.ok());
    // Only the form of the message is checked in this branch: some system text, then the error
    // number in brackets. The branch for ordinary users checks the exact text.
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();
    EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
    // The failed change must leave the directory's contents in place, and no temporary file may
    // remain.
    EXPECT_TRUE(std::filesystem::is_directory(file() / "child"));
    EXPECT_FALSE(std::filesystem::exists(file().parent_path() / "settings.json.tmp"));
    return;
  }
  // Mode 0500 below lets the owner list and enter the folder but not create files in it, so the
  // write fails with EACCES, number 13 on Linux.
  std::filesystem::create_directories(file().parent_path());
  ::chmod(file().parent_path().c_str(), 0500);
  auto r = invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"dark"}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

// ---- settings.json that is not a plain file --------------------------------------------------

namespace fs = std::filesystem;

// Shared by the tests below and paired with kDarkFile, the exact bytes this argument must produce.
// Change the two together; the two members not sent here appear in the file with their defaults.
constexpr const char* kDarkArgs = R"({"settings":{"startMode":"widgets","collapseAfterCopy":true,"theme":"dark"}})";
const std::string kDarkFile =
    "{\n  \"startMode\": \"widgets\",\n  \"collapseAfterCopy\": true,\n  \"theme\": \"dark\",\n"
    "  \"widgetsOnAllDesktops\": true,\n  \"newNoteShortcut\": \"Ctrl+Alt+N\"\n}";
// The compact get_settings answer when nothing usable can be read.
constexpr const char* kDefaults =
    R"({"startMode":"window","collapseAfterCopy":false,"theme":"auto","widgetsOnAllDesktops":true,"newNoteShortcut":"Ctrl+Alt+N"})";

// Adds a settings folder that already exists, so a test can put a pipe, link or directory in the
// file's place before the first command runs.
class SettingsFileKinds : public SettingsCommands {
 protected:
  fs::path dir() const { return file().parent_path(); }
  // The backup of whatever occupied the settings path directly. When that path is a link to a
  // regular file, the backup goes beside the link's target instead, under the target's name.
  fs::path bak() const { return dir() / "settings.json.bak"; }
  void SetUp() override {
    // The base step points the application at the temporary directory; without it the commands
    // would not look in the folder created next.
    SettingsCommands::SetUp();
    fs::create_directories(dir());
  }
  // Reads as defaults (and returns: a pipe or device must not block or flood the read), then
  // a change is stored as a regular file.
  void expect_defaults_then_written() {
    // Reading must be checked first, because the change below replaces whatever stands in the
    // file's place.
    EXPECT_EQ(invoke("get_settings")->dump(), kDefaults);
    EXPECT_EQ(read_start_mode(app.services_), "window");
    auto r = invoke("set_settings", shell::json::parse(kDarkArgs));
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(r.ok()) << r.error();
    // symlink_status looks at the entry itself. A link to a regular file would pass a plain status
    // check but fails this one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(slurp(file()), kDarkFile);
    EXPECT_EQ(read_start_mode(app.services_), "widgets");
    // Looking at the entry itself also catches a leftover link whose target doesn't exist, which a
    // plain exists call would report as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "settings.json.tmp")));
  }
};

TEST_F(SettingsFileKinds, DirectoryIsKeptAsBackupAndReplaced) {
  // The child makes the directory non-empty and lets the backup be recognised as the same
  // directory, moved with its contents.
  fs::create_directories(file() / "inside");
  expect_defaults_then_written();
  EXPECT_TRUE(fs::is_directory(bak() / "inside"));
}

// Opening a pipe for reading normally waits until a writer appears, so a reader that doesn't check
// the kind of file would hang this test.
TEST_F(SettingsFileKinds, PipeNeitherBlocksNorIsWrittenInto) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  expect_defaults_then_written();
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(bak())));
}

TEST_F(SettingsFileKinds, LinkToADeviceIsNeitherReadNorWrittenThrough) {
  // The device yields zero bytes without end and swallows what is written to it: a plain read
  // would not finish and a plain write would be lost. So this link is moved aside, while links to
  // regular files are followed.
  fs::create_symlink("/dev/zero", file());
  expect_defaults_then_written();
  // The link itself is what was kept; the device is what it was.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(bak())));
  EXPECT_EQ(fs::read_symlink(bak()), "/dev/zero");
  EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

TEST_F(SettingsFileKinds, LinkLoopReadsAsDefaultsAndIsReplaced) {
  // The two links point at each other: settings.json leads to loop-b, which leads back to
  // settings.json. Both targets are relative and resolve inside the settings folder.
  fs::create_symlink("loop-b", file());
  fs::create_symlink("settings.json", dir() / "loop-b");
  expect_defaults_then_written();
  // The kept entry still names loop-b, so the link itself was moved, not something it led to.
  EXPECT_EQ(fs::read_symlink(bak()), "loop-b");
}

TEST_F(SettingsFileKinds, OnlyUpToOneMebibyteIsRead) {
  // Valid JSON padded with white space: exactly at the cap it is read, one byte more it is not.
  const std::string body = R"({"theme":"dark"})";
  // The body is 16 bytes, so the padding is the cap minus 16. The temporary stream closes at the
  // end of the statement, which flushes the data before its size is checked.
  std::ofstream(file(), std::ios::binary) << body << std::string(kMaxSettingsFileBytes - body.size(), ' ');
  ASSERT_EQ(fs::file_size(file()), kMaxSettingsFileBytes);
  EXPECT_EQ(invoke("get_settings")->at("theme"), "dark");
  // Append mode keeps the existing bytes; opening the file without it would truncate it.
  std::ofstream(file(), std::ios::binary | std::ios::app) << ' ';
  EXPECT_EQ(invoke("get_settings")->dump(), kDefaults);
  expect_defaults_then_written();
  // The backup has the full size, one byte over the cap, so the oversized file was kept whole and
  // not cut to the part that may be read.
  EXPECT_EQ(fs::file_size(bak()), kMaxSettingsFileBytes + 1);
}

TEST_F(SettingsFileKinds, UnreadableFileIsKeptAsBackupBeforeTheFirstChange) {
  std::ofstream(file()) << R"({"startMode":"widgets", oops)";
  // There is one backup slot: the broken file set aside next replaces this older backup.
  std::ofstream(bak()) << "an older backup";
  expect_defaults_then_written();
  EXPECT_EQ(slurp(bak()), R"({"startMode":"widgets", oops)");
  // A readable file is simply replaced, and the backup stays as it is.
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"light"}})")).ok());
  // The second change found a valid file, so it made no backup and the broken text from before is
  // still there.
  EXPECT_EQ(slurp(bak()), R"({"startMode":"widgets", oops)");
  EXPECT_EQ(invoke("get_settings")->at("theme"), "light");
}

TEST_F(SettingsFileKinds, FileWithoutReadPermissionIsKeptAsBackup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::ofstream(file()) << R"({"theme":"dark"})";
  // Nobody but root can read the file now, yet it must still be set aside. Renaming needs rights
  // on the folder, not on the file.
  fs::permissions(file(), fs::perms::none);
  expect_defaults_then_written();
  // The backup kept the empty permissions, so read access is restored first; otherwise slurp would
  // return an empty string.
  fs::permissions(bak(), fs::perms::owner_read);
  EXPECT_EQ(slurp(bak()), R"({"theme":"dark"})");
}

TEST_F(SettingsFileKinds, PlantedTemporaryLinkIsNotFollowed) {
  const fs::path victim = tmp.path() / "victim.txt";
  std::ofstream(victim) << "precious";
  // The temporary name is already taken by a link to another file. Opening that name for writing
  // in the usual way would follow the link and overwrite the target.
  fs::create_symlink(victim, dir() / "settings.json.tmp");
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(kDarkArgs)).ok());
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_EQ(slurp(file()), kDarkFile);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "settings.json.tmp")));
}

TEST_F(SettingsFileKinds, LinkedSettingsAreWrittenThroughToTheirTarget) {
  // Dotfiles kept in a repository, linked twice over, one link relative.
  const fs::path repo = tmp.path() / "dotfiles";
  fs::create_directories(repo);
  std::ofstream(repo / "listorik.json") << R"({"theme":"light"})";
  fs::create_symlink(repo / "listorik.json", repo / "current.json");
  // Relative links resolve from the folder that holds them: two steps up from
  // config/ru.listorik.app is the temporary root. The chain runs from settings.json to
  // current.json to listorik.json.
  fs::create_symlink("../../dotfiles/current.json", file());
  EXPECT_EQ(invoke("get_settings")->at("theme"), "light");
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(kDarkArgs)).ok());
  // Both links must survive. Renaming the new file over settings.json itself would have cut the
  // connection to the dotfiles folder.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(repo / "current.json")));
  EXPECT_EQ(slurp(repo / "listorik.json"), kDarkFile);
  EXPECT_EQ(read_start_mode(app.services_), "widgets");
  // The old content was valid: nothing kept aside, no temporary left in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(repo), {}), 2);
  // Only the link remains here, and the dotfiles folder holds just its two entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), {}), 1);
}

TEST_F(SettingsFileKinds, LinkToAMissingOrBrokenFileIsWrittenThroughToo) {
  const fs::path repo = tmp.path() / "dotfiles";
  fs::create_directories(repo);
  // The link dangles, but its folder exists, so the change creates the target and leaves the link
  // alone.
  fs::create_symlink(repo / "listorik.json", file());  // not there yet
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(kDarkArgs)).ok());
  EXPECT_EQ(slurp(repo / "listorik.json"), kDarkFile);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));

  // Opening for output truncates, so this replaces the valid settings written above with text that
  // can't be parsed.
  std::ofstream(repo / "listorik.json") << "not json";
  ASSERT_TRUE(invoke("set_settings", shell::json::parse(R"({"settings":{"theme":"light"}})")).ok());
  EXPECT_EQ(slurp(repo / "listorik.json.bak"), "not json");  // kept beside the file it was
  EXPECT_EQ(invoke("get_settings")->at("theme"), "light");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
}

TEST_F(SettingsFileKinds, FailedWriteKeepsTheOldFileAndSaysWhy) {
  // The target's folder is gone: the write fails with the system's reason and nothing changes.
  fs::create_symlink(tmp.path() / "no-such-folder" / "listorik.json", file());
  auto r = invoke("set_settings", shell::json::parse(kDarkArgs));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(bak())));
}

TEST(CommandTable, HasExactlyTheFiveCommands) {
  std::vector<std::string_view> names;
  for (const auto& c : command_table()) names.push_back(c.name);
  // Vectors compare element by element, so the order of the table is fixed as well as its
  // contents.
  EXPECT_EQ(names, (std::vector<std::string_view>{"get_settings", "set_settings", "desktop_wallpaper",
                                                  "apply_window_effect", "round_window_corners"}));
  FakeApplication app;
  // Lookup is exact: different case, a trailing space and the empty name are all unknown commands.
  for (const char* name : {"GET_SETTINGS", "get_settings ", "nope", ""}) {
    auto r = run_command(app, nullptr, name, shell::json::object());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_NE(r.error().find("не существует"), std::string::npos) << r.error();
  }
  // Called without a window or arguments, this command still succeeds and answers null.
  auto effect = run_command(app, nullptr, "apply_window_effect", shell::json::object());
  ASSERT_TRUE(effect.ok());
  EXPECT_TRUE(effect->is_null());
}

TEST(StrictJson, RejectsDuplicateKeysAtAnyDepth) {
  // The key "b" appears twice but in two separate objects, which is allowed. The refusals below
  // repeat a key within one object, in the last of them three levels down.
  EXPECT_TRUE(parse_json_strict(R"({"a":{"b":1},"c":{"b":2}})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"op":"invoke","args":{"settings":{"theme":"a","theme":"b"}}})").ok());
  EXPECT_FALSE(parse_json_strict("{").ok());
}

}  // namespace
}  // namespace listorik

namespace listorik {
namespace {

TEST(SettingsAnswer, ShortcutIsHandedOutCanonicalOffOrDefault) {
  // Changes only the shortcut and returns what the page would receive, so each check covers one
  // stored value.
  auto answer = [](std::string shortcut) {
    Settings s;
    s.new_note_shortcut = std::move(shortcut);
    return settings_answer(s)["newNoteShortcut"].get<std::string>();
  };
  // Stored spellings are put in canonical form: Control becomes Ctrl, the modifiers take a fixed
  // order and the key is upper case.
  EXPECT_EQ(answer("alt+control+k"), "Ctrl+Alt+K");
  // Empty means switched off and must stay empty; replacing it with the default would turn the
  // shortcut back on.
  EXPECT_EQ(answer(""), "");
  // Shift alone isn't enough of a modifier, so the stored value falls back to the default. The
  // angle-bracket form below is refused as well: it is what the grabber is given, not what
  // settings accept.
  EXPECT_EQ(answer("Shift+K"), "Ctrl+Alt+N");
  EXPECT_EQ(answer("<Control>k"), "Ctrl+Alt+N");
  Settings off;
  off.widgets_on_all_desktops = false;
  EXPECT_EQ(settings_answer(off)["widgetsOnAllDesktops"], false);
}

}  // namespace
}  // namespace listorik
