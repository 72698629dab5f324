// Tray rules against a fake host: menu choices, icon clicks, the panel toggle and the labels.
#include "core/tray.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes.hpp"

using namespace listorik;

namespace {

// Plain state for one window. The tests fill it with designated initializers, which must follow
// declaration order, so moving a field can stop them from compiling.
struct FakeWindow {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool fail = false;             // every operation on it fails
  bool fail_visibility = false;  // only the visibility query fails
};

// A small window shell: windows by label with visible / minimized / focused flags, a call log,
// the two labels, the broadcasts and the exit request.
struct FakeHost : TrayHost {
  std::map<std::string, FakeWindow> windows;
  bool items_registered = true;
  // Label writes are still counted but return false and leave the old text in place.
  bool labels_fail = false;
  bool list_fails = false;
  std::string start_mode = "window";
  // The same texts the menu is created with, so a host starts out as the menu looks before the
  // first refresh.
  std::map<TrayItem, std::string> labels{{TrayItem::Panel, "Свернуть панель"},
                                         {TrayItem::Widgets, "Показать виджеты"}};
  // Counts attempts, failed ones included, so zero proves that no refresh ran and two that both
  // labels were tried.
  int label_sets = 0;
  // Window operations in order as "name:label", for example "show:main". Queries are not logged.
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::string>> broadcasts;
  std::optional<int> exit_status;
  int start_mode_reads = 0;

  // Returns null for an unknown label and, unlike operator[], doesn't create the window, so a
  // lookup can't change what the tests see.
  FakeWindow* find(std::string_view l) {
    auto it = windows.find(std::string(l));
    return it == windows.end() ? nullptr : &it->second;
  }
  bool window_exists(std::string_view l) override { return find(l) != nullptr; }
  // No value means the question couldn't be answered, for a missing window too. That is different
  // from false, a hidden window.
  std::optional<bool> window_visible(std::string_view l) override {
    auto* w = find(l);
    if (!w || w->fail || w->fail_visibility) return std::nullopt;
    return w->visible;  // minimized windows stay "visible", as on the real shell
  }
  // Logs the call before looking for the window, so failed attempts appear in the log as well. The
  // change is applied only when the window exists and isn't set to fail.
  bool op(std::string_view name, std::string_view l, auto&& apply) {
    calls.push_back(std::string(name) + ":" + std::string(l));
    auto* w = find(l);
    if (!w || w->fail) return false;
    apply(*w);
    return true;
  }
  // Showing leaves the minimized flag alone, which is why restoring a panel also needs
  // unminimize_window.
  bool show_window(std::string_view l) override {
    return op("show", l, [](FakeWindow& w) { w.visible = true; });
  }
  bool hide_window(std::string_view l) override {
    return op("hide", l, [](FakeWindow& w) {
      w.visible = false;
      w.focused = false;
    });
  }
  bool unminimize_window(std::string_view l) override {
    return op("unminimize", l, [](FakeWindow& w) { w.minimized = false; });
  }
  bool focus_window(std::string_view l) override {
    return op("focus", l, [](FakeWindow& w) { w.focused = true; });
  }
  // No value means the listing failed, while an empty vector means there are no windows. The
  // labels come out sorted, since they are map keys.
  std::optional<std::vector<std::string>> window_labels() override {
    if (list_fails) return std::nullopt;
    std::vector<std::string> out;
    for (auto& [l, w] : windows) out.push_back(l);
    return out;
  }
  bool tray_items_registered() override { return items_registered; }
  // The attempt is counted before the failure check, so a refused write still shows in label_sets.
  bool set_item_label(TrayItem item, std::string_view label) override {
    ++label_sets;
    if (labels_fail) return false;
    labels[item] = std::string(label);
    return true;
  }
  // The payload is JSON text, recorded as given, so a string keeps its quotes: "\"new-note\"".
  bool broadcast(std::string_view event, std::string_view payload) override {
    broadcasts.emplace_back(event, payload);
    return true;
  }
  // Counted so that tests can tell whether an event consulted the setting at all.
  std::string read_start_mode() override {
    ++start_mode_reads;
    return start_mode;
  }
  // Only records the status, leaving the test process running.
  void request_exit(int status) override { exit_status = status; }
};

TrayEvent click(TrayEvent::Button b, TrayEvent::State s) { return {TrayEvent::Kind::Click, b, s}; }
// The one click that acts: the left button being released.
const TrayEvent kLeftUp = click(TrayEvent::Button::Left, TrayEvent::State::Released);
const TrayEvent kEnter{TrayEvent::Kind::PointerEntered};

}  // namespace

TEST(TrayMenuModel, EntriesWithCreationLabels) {
  const auto m = tray_menu_model();
  // Stops here on a different size, because the loop below indexes the expected list with the
  // model's positions.
  ASSERT_EQ(m.size(), 7u);
  // The ids are the strings handle_menu_event accepts. Separators have an empty id and label and
  // stand at positions 1 and 5.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"new_note", "Новая заметка"},   {"", ""}, {"panel", "Свернуть панель"},
      {"widgets", "Показать виджеты"}, {"gather_widgets", "Собрать виджеты"},
      {"", ""}, {"quit", "Выход"}};
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].separator, i == 1 || i == 5) << i;
    EXPECT_EQ(m[i].id, want[i].first) << i;
    EXPECT_EQ(m[i].label, want[i].second) << i;
  }
}

TEST(RefreshTrayLabels, PanelLabelFollowsVisibility) {
  struct Case {
    const char* name;
    // No value leaves the window out of the host altogether, as opposed to a window that exists
    // but is hidden.
    std::optional<FakeWindow> main;
    const char* want;
  };
  // The label names what a click would do. A minimized window counts as visible and offers
  // collapsing; a missing window or a failed query is treated like a hidden one and offers
  // opening.
  const Case cases[] = {
      {"visible", FakeWindow{.visible = true}, "Свернуть панель"},
      {"visible and minimized", FakeWindow{.visible = true, .minimized = true}, "Свернуть панель"},
      {"hidden", FakeWindow{.visible = false}, "Открыть панель"},
      {"missing", std::nullopt, "Открыть панель"},
      {"query fails", FakeWindow{.visible = true, .fail_visibility = true}, "Открыть панель"},
  };
  for (const auto& c : cases) {
    FakeHost h;
    if (c.main) h.windows["main"] = *c.main;
    refresh_tray_labels(h);
    EXPECT_EQ(h.labels[TrayItem::Panel], c.want) << c.name;
  }
}

TEST(RefreshTrayLabels, WidgetsLabelFollowsStickyWindows) {
  struct Case {
    std::vector<std::string> others;
    const char* want;
  };
  // What counts is a label that begins with exactly "sticky-", case included. The bare prefix is
  // enough, but "sticky" without the hyphen is not, nor is the prefix later in the label.
  const Case cases[] = {
      {{}, "Показать виджеты"},
      {{"sticky-1b2c"}, "Скрыть виджеты"},
      {{"sticky-"}, "Скрыть виджеты"},
      {{"sticky"}, "Показать виджеты"},
      {{"stickyx-1"}, "Показать виджеты"},
      {{"xsticky-1", "Sticky-1"}, "Показать виджеты"},
      {{"sticky-a", "sticky-b"}, "Скрыть виджеты"},
  };
  for (const auto& c : cases) {
    FakeHost h;
    // A text that no refresh produces, so each row passes only if the label was really written.
    h.labels[TrayItem::Widgets] = "?";
    h.windows["main"] = {.visible = true};
    // These windows are not visible, yet they count: the label depends on whether sticky windows
    // exist, not on whether they show.
    for (const auto& l : c.others) h.windows[l] = {};
    refresh_tray_labels(h);
    EXPECT_EQ(h.labels[TrayItem::Widgets], c.want) << ::testing::PrintToString(c.others);
  }
}

TEST(RefreshTrayLabels, FailuresAndUnregisteredItems) {
  FakeHost h;
  h.windows["sticky-1"] = {};
  // A sticky window exists, but a listing that fails is treated as having none, so the label
  // offers to show the widgets.
  h.list_fails = true;
  refresh_tray_labels(h);
  EXPECT_EQ(h.labels[TrayItem::Widgets], "Показать виджеты");
  EXPECT_EQ(h.labels[TrayItem::Panel], "Открыть панель");

  FakeHost unregistered;
  // Without registered items the refresh stops before trying any label.
  unregistered.items_registered = false;
  refresh_tray_labels(unregistered);
  EXPECT_EQ(unregistered.label_sets, 0);

  // A failed label write does not stop the second one.
  FakeHost failing;
  failing.labels_fail = true;
  refresh_tray_labels(failing);
  EXPECT_EQ(failing.label_sets, 2);
}

TEST(ShowPanel, ShowUnminimizeFocusInOrderEvenAfterFailures) {
  FakeHost h;
  // Both flags start out wrong, so the final state proves that each of the steps took effect.
  h.windows["main"] = {.visible = false, .minimized = true};
  show_panel(h);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"show:main", "unminimize:main", "focus:main"}));
  EXPECT_TRUE(h.windows["main"].visible);
  EXPECT_FALSE(h.windows["main"].minimized);
  EXPECT_TRUE(h.windows["main"].focused);

  FakeHost failing;
  // Each operation returns false, and the next one is tried all the same.
  failing.windows["main"] = {.fail = true};
  show_panel(failing);
  EXPECT_EQ(failing.calls,
            (std::vector<std::string>{"show:main", "unminimize:main", "focus:main"}));

  // With no main window not even a failed attempt is logged, so its existence is checked before
  // the first operation.
  FakeHost missing;
  show_panel(missing);
  EXPECT_TRUE(missing.calls.empty());
}

TEST(TogglePanel, HideThenShowRestoredAndFocused) {
  FakeHost h;
  h.windows["main"] = {.visible = true, .minimized = true};
  toggle_panel(h);  // minimized counts as visible: hidden
  EXPECT_EQ(h.calls, (std::vector<std::string>{"hide:main"}));
  EXPECT_FALSE(h.windows["main"].visible);
  // The label already offers opening, so the refresh must run after the window has been hidden.
  EXPECT_EQ(h.labels[TrayItem::Panel], "Открыть панель");

  // Clears the first toggle's entry so the next check sees only the second one. The window is now
  // hidden but still minimized, which is why showing alone wouldn't bring it back.
  h.calls.clear();
  toggle_panel(h);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"show:main", "unminimize:main", "focus:main"}));
  EXPECT_TRUE(h.windows["main"].visible);
  EXPECT_FALSE(h.windows["main"].minimized);
  EXPECT_TRUE(h.windows["main"].focused);
  EXPECT_EQ(h.labels[TrayItem::Panel], "Свернуть панель");
}

TEST(TogglePanel, FailedQueryShowsAndMissingWindowOnlyRefreshes) {
  FakeHost h;
  // The window is on screen but the query gives no answer. The toggle then takes the showing path,
  // so a failed query can't hide the panel.
  h.windows["main"] = {.visible = true, .fail_visibility = true};
  h.windows["sticky-x"] = {};
  toggle_panel(h);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"show:main", "unminimize:main", "focus:main"}));
  EXPECT_EQ(h.labels[TrayItem::Widgets], "Скрыть виджеты");

  FakeHost missing;
  toggle_panel(missing);
  EXPECT_TRUE(missing.calls.empty());
  EXPECT_EQ(missing.labels[TrayItem::Panel], "Открыть панель");
  // The toggle has no window to act on, but both labels are still refreshed.
  EXPECT_EQ(missing.label_sets, 2);

  // A hide that fails is ignored and the labels are still refreshed.
  struct HideFails : FakeHost {
    // Fails only the hide. The fail flag would also break the visibility query and send the toggle
    // down the showing path instead.
    bool hide_window(std::string_view l) override {
      calls.push_back("hide:" + std::string(l));
      return false;
    }
  } hf;
  hf.windows["main"] = {.visible = true};
  toggle_panel(hf);
  EXPECT_EQ(hf.calls, (std::vector<std::string>{"hide:main"}));
  // The window is still visible after the failed hide, and the label follows its real state rather
  // than the attempted one.
  EXPECT_EQ(hf.labels[TrayItem::Panel], "Свернуть панель");
  EXPECT_EQ(hf.label_sets, 2);
}

TEST(HandleMenuEvent, EveryItem) {
  {
    FakeHost h;
    h.windows["main"] = {.visible = false};
    handle_menu_event(h, "new_note");
    // The menu id has an underscore, while the broadcast command has a hyphen; they are separate
    // vocabularies.
    EXPECT_EQ(h.broadcasts, (decltype(h.broadcasts){{"tray-command", "\"new-note\""}}));
    EXPECT_TRUE(h.calls.empty());  // the panel stays hidden
    EXPECT_EQ(h.label_sets, 0);
  }
  {
    FakeHost h;
    h.windows["main"] = {.visible = true};
    handle_menu_event(h, "panel");
    EXPECT_FALSE(h.windows["main"].visible);
    EXPECT_EQ(h.labels[TrayItem::Panel], "Открыть панель");
    EXPECT_TRUE(h.broadcasts.empty());
  }
  {
    // The choice is only announced. No window is touched and no label is refreshed, because the
    // windows have not changed by the time the handler returns.
    FakeHost h;
    h.windows["main"] = {.visible = true};
    handle_menu_event(h, "widgets");
    EXPECT_EQ(h.broadcasts, (decltype(h.broadcasts){{"tray-command", "\"widgets-toggle\""}}));
    EXPECT_EQ(h.label_sets, 0);
    EXPECT_TRUE(h.calls.empty());
  }
  {
    FakeHost h;
    h.windows["main"] = {.visible = true};
    handle_menu_event(h, "gather_widgets");
    EXPECT_EQ(h.broadcasts, (decltype(h.broadcasts){{"tray-command", "\"widgets-gather\""}}));
    EXPECT_EQ(h.label_sets, 0);
    EXPECT_TRUE(h.calls.empty());
  }
  {
    // Quitting asks the host for exit status 0 and announces nothing; it works without a main
    // window.
    FakeHost h;
    handle_menu_event(h, "quit");
    EXPECT_EQ(h.exit_status, 0);
    EXPECT_TRUE(h.broadcasts.empty());
  }
  // Ids match exactly. Case, a trailing space and the broadcast spelling "new-note" all make an id
  // unknown, and unknown ids have no effect.
  for (const char* id : {"", "Quit", "quit ", "new-note", "separator", "main-tray"}) {
    FakeHost h;
    h.windows["main"] = {.visible = true};
    handle_menu_event(h, id);
    EXPECT_TRUE(h.calls.empty() && h.broadcasts.empty() && h.label_sets == 0 && !h.exit_status)
        << id;
  }
}

TEST(HandleTrayEvent, LeftReleaseInWindowModeTogglesThePanel) {
  FakeHost h;
  h.windows["main"] = {.visible = true};
  // The fake's start mode is "window" by default, so the click goes to the panel toggle: hidden
  // the first time, shown and focused the second.
  handle_tray_event(h, kLeftUp);
  EXPECT_FALSE(h.windows["main"].visible);
  EXPECT_EQ(h.labels[TrayItem::Panel], "Открыть панель");
  handle_tray_event(h, kLeftUp);
  EXPECT_TRUE(h.windows["main"].visible);
  EXPECT_TRUE(h.windows["main"].focused);
  EXPECT_EQ(h.labels[TrayItem::Panel], "Свернуть панель");
  EXPECT_TRUE(h.broadcasts.empty());
}

TEST(HandleTrayEvent, LeftReleaseInWidgetsModeSendsToggleOnly) {
  // Runs with the panel both shown and hidden to prove that its state neither matters nor changes
  // in this mode.
  for (bool visible : {true, false}) {
    FakeHost h;
    h.start_mode = "widgets";
    h.windows["main"] = {.visible = visible};
    handle_tray_event(h, kLeftUp);
    EXPECT_EQ(h.broadcasts, (decltype(h.broadcasts){{"tray-command", "\"widgets-toggle\""}}));
    EXPECT_EQ(h.windows["main"].visible, visible);
    EXPECT_TRUE(h.calls.empty());
    EXPECT_EQ(h.label_sets, 0);
  }
}

// The first click runs in window mode and hides the panel. The second finds "widgets" and
// broadcasts instead, so the panel stays hidden. Caching the mode would show it again and leave
// the read count at one.
TEST(HandleTrayEvent, StartModeIsReadOnEveryClick) {
  FakeHost h;
  h.windows["main"] = {.visible = true};
  handle_tray_event(h, kLeftUp);
  EXPECT_FALSE(h.windows["main"].visible);
  h.start_mode = "widgets";  // changed in the settings dialog, no restart
  handle_tray_event(h, kLeftUp);
  EXPECT_FALSE(h.windows["main"].visible);
  EXPECT_EQ(h.broadcasts.size(), 1u);
  EXPECT_EQ(h.start_mode_reads, 2);
}

TEST(HandleTrayEvent, PointerEnteredRefreshesOtherEventsDoNothing) {
  FakeHost h;
  h.windows["main"] = {.visible = false};
  h.windows["sticky-"] = {};
  // Labels are brought up to date as the pointer arrives, so changes made outside the tray show
  // before the menu opens.
  handle_tray_event(h, kEnter);
  EXPECT_EQ(h.labels[TrayItem::Panel], "Открыть панель");
  EXPECT_EQ(h.labels[TrayItem::Widgets], "Скрыть виджеты");

  using B = TrayEvent::Button;
  using S = TrayEvent::State;
  // A press does nothing, so one click acts once, on its release. Double clicks, other buttons and
  // plain pointer movement are ignored too.
  const TrayEvent nothing[] = {
      click(B::Left, S::Pressed),
      click(B::Right, S::Pressed),
      click(B::Right, S::Released),
      click(B::Middle, S::Pressed),
      click(B::Middle, S::Released),
      {TrayEvent::Kind::DoubleClick, B::Left},
      {TrayEvent::Kind::DoubleClick, B::Right},
      {TrayEvent::Kind::PointerMoved},
      {TrayEvent::Kind::PointerLeft},
  };
  for (const auto& e : nothing) {
    FakeHost q;
    q.windows["main"] = {.visible = true};
    handle_tray_event(q, e);
    // The read count must be zero as well: an ignored event doesn't even consult the settings.
    EXPECT_TRUE(q.calls.empty() && q.broadcasts.empty() && q.label_sets == 0 &&
                q.start_mode_reads == 0 && !q.exit_status);
    EXPECT_TRUE(q.windows["main"].visible);
  }
}

// ---- the tray rules over the window shell ------------------------------------------------

namespace {

// The window behind the real ShellTrayHost, seen through the shell's own interface. It extends the
// shared testing fake, not the flag struct of the same name above, and inherits its constructor so
// that it can be built from a label.
struct ShellWindow : listorik::testing::FakeWindow {
  using FakeWindow::FakeWindow;
  bool visible = false;
  bool minimized = false;
  bool failing = false;
  std::vector<std::string> ops;

  // The name is recorded before the failure check, so ops lists what was tried, not what worked. A
  // failure leaves the flag unchanged.
  Status op(const char* name, bool& flag, bool value) {
    ops.push_back(name);
    if (failing) return fail("окно недоступно");
    flag = value;
    return success();
  }
  // The query isn't recorded, so ops holds actions only.
  Result<bool> is_visible() override {
    if (failing) return fail("окно недоступно");
    return visible;
  }
  Status show() override { return op("show", visible, true); }
  Status hide() override { return op("hide", visible, false); }
  Status unminimize() override { return op("unminimize", minimized, false); }
  Status set_focus() override {
    // Focus isn't tracked here; the local flag only satisfies the shared helper.
    bool ignored = false;
    return op("focus", ignored, true);
  }
};

// An application that keeps windows by label and records broadcasts and the exit request, so the
// tests can follow a tray event through ShellTrayHost to its effects.
struct ShellApp : listorik::testing::FakeApplication {
  std::map<std::string, std::shared_ptr<ShellWindow>> windows;
  // Holds JSON values, while FakeHost records JSON text; the conversion in between belongs to
  // ShellTrayHost.
  std::vector<std::pair<std::string, shell::json>> emitted;
  std::optional<int> exit_status;

  std::shared_ptr<shell::Window> find_window(std::string_view l) override {
    auto it = windows.find(std::string(l));
    return it == windows.end() ? nullptr : it->second;
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (auto& [l, w] : windows) out.push_back(l);
    return out;
  }
  Status emit(std::string_view event, const shell::json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return success();
  }
  void request_exit(int status) override { exit_status = status; }
  // The returned reference points into an object owned through the map. Adding other labels leaves
  // it valid, but adding the same label again replaces the window and may leave the reference
  // dangling.
  ShellWindow& add(const std::string& label) {
    return *(windows[label] = std::make_shared<ShellWindow>(label));
  }
};

// Replaces the settings file by hand, bypassing set_settings. The mode goes in without escaping,
// so it must be a plain word.
void write_start_mode(const std::filesystem::path& config, const std::string& mode) {
  std::filesystem::create_directories(config / "ru.listorik.app");
  std::ofstream(config / "ru.listorik.app" / "settings.json")
      << "{\"startMode\": \"" << mode << "\", \"collapseAfterCopy\": false, \"theme\": \"auto\"}";
}

}  // namespace

TEST(ShellTrayHost, CommandsAreBroadcastAsJsonStrings) {
  ShellApp app;
  ShellTrayHost host(app);
  handle_menu_event(host, "new_note");
  handle_menu_event(host, "widgets");
  ASSERT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[0].first, "tray-command");
  // The expected value is the bare string. Passing the quoted text on as a string would encode it
  // twice and fail here.
  EXPECT_EQ(app.emitted[0].second, shell::json("new-note"));
  EXPECT_EQ(app.emitted[1].second, shell::json("widgets-toggle"));
  handle_menu_event(host, "quit");
  EXPECT_EQ(app.exit_status, 0);
}

TEST(ShellTrayHost, ClickReadsTheSettingsFileEachTime) {
  listorik::testing::TempDir dir;
  ShellApp app;
  app.services_.config_dir = dir.path();
  auto& main = app.add("main");
  main.visible = true;
  ShellTrayHost host(app);
  std::vector<std::pair<TrayItem, std::string>> labels;
  // The callback stands in for the real menu items and records each label write in order. Until it
  // is registered, the host reports that it has no items.
  host.register_items([&](TrayItem i, std::string_view l) {
    labels.emplace_back(i, std::string(l));
    return true;
  });

  handle_tray_event(host, kLeftUp);  // no settings file: "window"
  EXPECT_FALSE(main.visible);
  // One refresh writes the panel label first and then the widgets label.
  EXPECT_EQ(labels, (decltype(labels){{TrayItem::Panel, "Открыть панель"},
                                      {TrayItem::Widgets, "Показать виджеты"}}));

  // The file appears while the host is running, and the next click must already follow it.
  write_start_mode(dir.path(), "widgets");
  handle_tray_event(host, kLeftUp);
  EXPECT_FALSE(main.visible);
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].second, shell::json("widgets-toggle"));

  write_start_mode(dir.path(), "window");
  // The bare prefix is enough to count as a sticky window, so the next refresh offers to hide the
  // widgets.
  app.add("sticky-");
  labels.clear();
  handle_tray_event(host, kLeftUp);
  EXPECT_TRUE(main.visible);
  // The list covers all three clicks: hide from the first, nothing from the second in widgets
  // mode, and the other three from the last.
  EXPECT_EQ(main.ops, (std::vector<std::string>{"hide", "show", "unminimize", "focus"}));
  EXPECT_EQ(labels, (decltype(labels){{TrayItem::Panel, "Свернуть панель"},
                                      {TrayItem::Widgets, "Скрыть виджеты"}}));
}

TEST(ShellTrayHost, FailingWindowAndUnregisteredItems) {
  ShellApp app;
  auto& main = app.add("main");
  main.failing = true;
  ShellTrayHost host(app);
  EXPECT_FALSE(host.tray_items_registered());
  toggle_panel(host);  // the visibility query fails: show, unminimize and focus are all tried
  EXPECT_EQ(main.ops, (std::vector<std::string>{"show", "unminimize", "focus"}));
  // With nothing registered, writing a label reports failure.
  EXPECT_FALSE(host.set_item_label(TrayItem::Panel, "Открыть панель"));
}

TEST(TrayAvailability, WithoutATrayThePanelComesBack) {
  FakeHost host;
  host.windows["main"] = FakeWindow{.visible = false, .minimized = true};
  // A visible widget is present so the call log can prove that only the panel is touched.
  host.windows["sticky-a"] = FakeWindow{.visible = true};
  tray_availability_changed(host, false);
  // The payload is a JSON boolean written as text, so it has no quotes, unlike the tray commands.
  const std::vector<std::pair<std::string, std::string>> lost{{"tray-availability", "false"}};
  EXPECT_EQ(host.broadcasts, lost);
  // A hidden panel is shown, restored and focused, as the tray's own show would; widgets are
  // left alone.
  EXPECT_TRUE(host.windows["main"].visible);
  EXPECT_FALSE(host.windows["main"].minimized);
  EXPECT_TRUE(host.windows["main"].focused);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show:main", "unminimize:main", "focus:main"}));

  // A tray appearing announces itself and moves no window.
  host.calls.clear();
  host.broadcasts.clear();
  // Hidden again on purpose: if the appearance of a tray moved windows, this panel would be shown
  // and the check below would fail.
  host.windows["main"].visible = false;
  tray_availability_changed(host, true);
  const std::vector<std::pair<std::string, std::string>> found{{"tray-availability", "true"}};
  EXPECT_EQ(host.broadcasts, found);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(host.windows["main"].visible);

  // A panel already on screen is neither raised nor focused over the widgets.
  host.windows["main"].visible = true;
  tray_availability_changed(host, false);
  EXPECT_TRUE(host.calls.empty());
}
