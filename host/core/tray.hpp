// Tray rules: the tray menu's model, what a menu choice or a pointer event on the icon does,
// and how the two changing labels follow the windows. Backend-free; the platform tray feeds
// events in and carries the requests out through TrayHost.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listorik {

namespace shell {
class Application;
}

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTrayTooltip = "Листорик";
inline constexpr std::string_view kPanelLabel = "main";
inline constexpr std::string_view kWidgetLabelPrefix = "sticky-";
inline constexpr std::string_view kTrayCommandEvent = "tray-command";
inline constexpr std::string_view kTrayAvailabilityEvent = "tray-availability";

namespace tray_text {
inline constexpr std::string_view kNewNote = "Новая заметка";
inline constexpr std::string_view kHidePanel = "Свернуть панель";
inline constexpr std::string_view kOpenPanel = "Открыть панель";
inline constexpr std::string_view kShowWidgets = "Показать виджеты";
inline constexpr std::string_view kHideWidgets = "Скрыть виджеты";
inline constexpr std::string_view kGatherWidgets = "Собрать виджеты";
inline constexpr std::string_view kQuit = "Выход";
}  // namespace tray_text

// The two menu items whose labels change (TrayMenuItems).
enum class TrayItem { Panel, Widgets };

struct TrayMenuEntry {
  std::string id;     // empty for a separator
  std::string label;  // label at creation; empty for a separator
  bool separator = false;
};

// The entries, top to bottom: new_note, separator, panel, widgets, gather_widgets, separator, quit.
std::vector<TrayMenuEntry> tray_menu_model();

struct TrayEvent {
  enum class Kind { PointerEntered, PointerMoved, PointerLeft, Click, DoubleClick };
  enum class Button { Left, Right, Middle };
  enum class State { Pressed, Released };
  Kind kind = Kind::PointerMoved;
  Button button = Button::Left;
  State state = State::Released;
};

// What the tray rules need from the rest of the host. Every operation reports failure rather
// than throwing; the rules ignore failures and go on with their next step.
struct TrayHost {
  virtual ~TrayHost() = default;

  // Window lookup by exact label.
  virtual bool window_exists(std::string_view label) = 0;
  // Visibility of the window; a minimized window counts as visible. nullopt: missing window
  // or the query failed.
  virtual std::optional<bool> window_visible(std::string_view label) = 0;
  virtual bool show_window(std::string_view label) = 0;
  virtual bool hide_window(std::string_view label) = 0;
  virtual bool unminimize_window(std::string_view label) = 0;
  virtual bool focus_window(std::string_view label) = 0;
  // Labels of all windows; nullopt when the listing failed.
  virtual std::optional<std::vector<std::string>> window_labels() = 0;

  // False until the tray has registered its menu items (TrayMenuItems).
  virtual bool tray_items_registered() = 0;
  virtual bool set_item_label(TrayItem item, std::string_view label) = 0;

  // Broadcast to every document and host-side listener; returns before anyone responds.
  virtual bool broadcast(std::string_view event, std::string_view payload_json) = 0;
  // "widgets" or "window", read from the settings file on every call.
  virtual std::string read_start_mode() = 0;
  virtual void request_exit(int status) = 0;
};

// TrayHost over the window shell. The platform tray registers its two label setters once its
// menu exists (TrayMenuItems); until then refresh_tray_labels does nothing.
class ShellTrayHost final : public TrayHost {
 public:
  using LabelSetter = std::function<bool(TrayItem, std::string_view)>;

  explicit ShellTrayHost(shell::Application& app) : app_(app) {}
  void register_items(LabelSetter setter) { set_label_ = std::move(setter); }

  bool window_exists(std::string_view label) override;
  std::optional<bool> window_visible(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  std::optional<std::vector<std::string>> window_labels() override;
  bool tray_items_registered() override { return static_cast<bool>(set_label_); }
  bool set_item_label(TrayItem item, std::string_view label) override;
  bool broadcast(std::string_view event, std::string_view payload_json) override;
  std::string read_start_mode() override;
  void request_exit(int status) override;

 private:
  shell::Application& app_;
  LabelSetter set_label_;
};

void handle_menu_event(TrayHost& host, std::string_view item_id);
void handle_tray_event(TrayHost& host, const TrayEvent& event);
void show_panel(TrayHost& host);
void toggle_panel(TrayHost& host);
void refresh_tray_labels(TrayHost& host);
// A tray host has started or stopped showing the item. Without one the panel is the only way
// into the program: it is shown whatever the start mode, and every document hears
// "tray-availability" (true or false) so the panel can offer "Выход" itself.
void tray_availability_changed(TrayHost& host, bool shown);

// A widget window is any window labelled "sticky-" plus anything, "sticky-" itself included.
bool is_widget_label(std::string_view label);

}  // namespace listorik
