// The window permission list: label globs, origin, granted and refused ops.
#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using listorik::document_origin;
using listorik::glob_match;
using listorik::permission_error;
using listorik::permission_granted;

// The pattern must cover the whole text, and case counts. A star also matches nothing, so
// "sticky-*" accepts "sticky-". For "a*b*c" against "aXbYcd" the stars take X and Y, but the d
// after c is left over and the match fails.
TEST(GlobMatch, WholeLabel) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", "MAIN", false},
      {"sticky-*", "sticky-", true},
      {"sticky-*", "sticky-abc", true},
      {"sticky-*", "sticky-sticky-*", true},
      {"sticky-*", "sticky", false},
      {"sticky-*", "stickyx", false},
      {"sticky-*", "xsticky-a", false},
      {"sticky-*", "Sticky-a", false},
      {"*", "", true},
      {"a*b*c", "aXbYbc", true},
      {"a*b*c", "aXbYcd", false},
      {"?ain", "main", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

TEST(DocumentOrigin, SchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"app://localhost/index.html", "app://localhost"},
      {"app://localhost/index.html?sticky=1f2e#x", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"APP://LocalHost/", "app://localhost"},
      {"app://localhost:8080/", "app://localhost:8080"},
      {"app://localhost@evil/index.html", "app://evil"},
      {"https://example.com/a/b", "https://example.com"},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"/index.html", ""},
      {"", ""},
      {"app:///index.html", ""},
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(document_origin(uri), origin) << uri;
}

namespace {

// Operations open to the main window and the sticky windows alike. The tests run the full list
// against both kinds of label, so an operation meant for one kind needs a test of its own, as the
// notes operations have.
const std::vector<std::string> kGranted = {
    "window.list",
    "window.create",
    "window.show",
    "window.hide",
    "window.close",
    "window.minimize",
    "window.set_focus",
    "window.is_visible",
    "window.is_minimized",
    "window.scale_factor",
    "window.outer_position",
    "window.inner_size",
    "window.set_size",
    "window.set_position",
    "window.set_always_on_top",
    "window.start_dragging",
    "window.theme",
    "window.current_monitor",
    "window.toggle_maximize",
    "window.inner_position",
    "window.outer_size",
    "window.is_focused",
    "window.title",
    "window.available_monitors",
    "window.primary_monitor",
    "window.monitor_from_point",
    "window.cursor_position",
    "webview.list",
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    "autostart.enable",
    "autostart.disable",
    "autostart.is_enabled",
};

// Many entries sit next to a granted one: window.minimize is allowed but window.unminimize is not,
// and window.title is allowed but window.set_title is not. The last ones are near misses in
// spelling. They show that an operation is matched by its exact name: no prefix, other case,
// trailing space or star passes.
const std::vector<std::string> kRefused = {
    "window.unminimize",
    "window.maximize",
    "window.unmaximize",
    "window.center",
    "window.set_title",
    "window.set_decorations",
    "window.set_shadow",
    "window.set_icon",
    "window.set_min_size",
    "window.set_max_size",
    "window.set_resizable",
    "window.set_fullscreen",
    "window.set_skip_taskbar",
    "window.set_effects",
    "window.set_cursor_icon",
    "window.set_cursor_grab",
    "window.set_cursor_visible",
    "window.set_ignore_cursor_events",
    "window.request_user_attention",
    "window.set_enabled",
    "window.destroy",
    "webview.set_size",
    "webview.set_position",
    "webview.set_focus",
    "webview.set_zoom",
    "webview.hide",
    "webview.show",
    "webview.close",
    "webview.clear_all_browsing_data",
    "webview.reparent",
    // "invoke" carries host commands and is never checked; if it ever reached this list it
    // must not pass by accident.
    "invoke",
    "",
    "window",
    "window.",
    "Window.show",
    "window.show ",
    "event.*",
};

}  // namespace

// "sticky-" with nothing after the dash counts as a sticky window here, in line with the glob test
// above.
TEST(PermissionGranted, AppWindowsFromAppOrigin) {
  for (const char* label : {"main", "sticky-abc", "sticky-"}) {
    for (const auto& op : kGranted)
      EXPECT_TRUE(permission_granted(label, "app://localhost", op)) << label << " " << op;
    for (const auto& op : kRefused)
      EXPECT_FALSE(permission_granted(label, "app://localhost", op)) << label << " " << op;
  }
}

TEST(PermissionGranted, OtherWindowsAndOriginsGetNothing) {
  const std::vector<std::tuple<std::string, std::string>> denied = {
      {"stickyx", "app://localhost"},
      {"other", "app://localhost"},
      {"", "app://localhost"},
      {"Main", "app://localhost"},
      {"main ", "app://localhost"},
      {"main", "https://example.com"},
      {"sticky-abc", "https://example.com"},
      {"main", "app://evil"},
      {"sticky-", "app://evil"},
      {"main", ""},
      {"main", "app://localhost:1"},
      {"main", "app://localhost/"},
      {"main", "APP://localhost"},
  };
  // Uses the operations that do pass for the right window, so a refusal can come from the label or
  // the origin alone.
  for (const auto& [label, origin] : denied)
    for (const auto& op : kGranted)
      EXPECT_FALSE(permission_granted(label, origin, op)) << label << " " << origin << " " << op;
}

TEST(PermissionGranted, OriginTakenFromTheDocumentUri) {
  EXPECT_TRUE(permission_granted("sticky-1", document_origin("app://localhost/index.html?sticky=1"),
                                 "window.set_always_on_top"));
  EXPECT_FALSE(permission_granted("main", document_origin("app://localhost.evil/index.html"),
                                  "window.show"));
  EXPECT_FALSE(permission_granted("main", document_origin("about:blank"), "window.show"));
}

// The operation name goes into the message unchanged, and an empty name still gives a complete
// sentence with empty quotation marks.
TEST(PermissionError, NamesTheOperation) {
  EXPECT_EQ(permission_error("window.set_title"),
            "операция «window.set_title» запрещена для этого окна");
  EXPECT_EQ(permission_error(""), "операция «» запрещена для этого окна");
}

// These operations need the exact label "main" as well as the app origin. "sticky-main" and
// "mainx" contain that word and are still refused, and so is a sticky label that passes for the
// shared operations.
TEST(PermissionGranted, NotesFilesArePanelOnly) {
  const std::vector<std::string> ops = {"notes.backup_needed", "notes.backup_write", "notes.export_choose",
                                        "notes.export_write", "notes.import_choose", "notes.shortcut_status"};
  for (const auto& op : ops) {
    EXPECT_TRUE(permission_granted("main", "app://localhost", op)) << op;
    for (const char* label : {"sticky-abc", "sticky-", "sticky-main", "Main", "mainx"})
      EXPECT_FALSE(permission_granted(label, "app://localhost", op)) << label << " " << op;
    EXPECT_FALSE(permission_granted("main", "https://example.com", op)) << op;
  }
  // The names are granted one by one, not by the "notes." prefix: an unlisted name such as
  // notes.read_file is refused even for the main window.
  for (const char* op : {"notes.", "notes.read_file", "notes.backup_write ", "notes.*"})
    EXPECT_FALSE(permission_granted("main", "app://localhost", op)) << op;
}
