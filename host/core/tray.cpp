// Tray rules over TrayHost. The host keeps no tray state of its own beyond the registered
// items: panel visibility and the widget windows are asked of the shell every time.
#include "tray.hpp"

#include <algorithm>

#include "core/settings.hpp"
#include "shell/shell.hpp"

namespace listorik {
namespace {

constexpr std::string_view kNewNotePayload = "\"new-note\"";
constexpr std::string_view kWidgetsTogglePayload = "\"widgets-toggle\"";
// Acted on by a host-side listener (the widgets' windows are the host's to move).
constexpr std::string_view kWidgetsGatherPayload = "\"widgets-gather\"";

bool panel_visible(TrayHost& host) {
  if (!host.window_exists(kPanelLabel)) return false;
  return host.window_visible(kPanelLabel).value_or(false);
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu_model() {
  return {
      {"new_note", std::string(tray_text::kNewNote), false},
      {"", "", true},
      {"panel", std::string(tray_text::kHidePanel), false},
      {"widgets", std::string(tray_text::kShowWidgets), false},
      {"gather_widgets", std::string(tray_text::kGatherWidgets), false},
      {"", "", true},
      {"quit", std::string(tray_text::kQuit), false},
  };
}

bool is_widget_label(std::string_view label) { return label.starts_with(kWidgetLabelPrefix); }

void show_panel(TrayHost& host) {
  if (!host.window_exists(kPanelLabel)) return;
  // Each request is made even when the one before failed: a window that will not take the
  // focus should still come back on screen.
  (void)host.show_window(kPanelLabel);
  (void)host.unminimize_window(kPanelLabel);
  (void)host.focus_window(kPanelLabel);
}

void toggle_panel(TrayHost& host) {
  if (panel_visible(host))
    (void)host.hide_window(kPanelLabel);
  else
    show_panel(host);
  refresh_tray_labels(host);
}

void refresh_tray_labels(TrayHost& host) {
  if (!host.tray_items_registered()) return;
  (void)host.set_item_label(TrayItem::Panel,
                            panel_visible(host) ? tray_text::kHidePanel : tray_text::kOpenPanel);
  const auto labels = host.window_labels();
  const bool any_widget = labels && std::ranges::any_of(*labels, [](const std::string& l) {
                            return is_widget_label(l);
                          });
  (void)host.set_item_label(TrayItem::Widgets,
                            any_widget ? tray_text::kHideWidgets : tray_text::kShowWidgets);
}

void tray_availability_changed(TrayHost& host, bool shown) {
  (void)host.broadcast(kTrayAvailabilityEvent, shown ? "true" : "false");
  // A panel already on screen is left where it is: raising it would cover the widgets the
  // user is working with.
  if (!shown && !panel_visible(host)) show_panel(host);
}

void handle_menu_event(TrayHost& host, std::string_view item_id) {
  if (item_id == "new_note") {
    (void)host.broadcast(kTrayCommandEvent, kNewNotePayload);
  } else if (item_id == "panel") {
    toggle_panel(host);
  } else if (item_id == "widgets") {
    (void)host.broadcast(kTrayCommandEvent, kWidgetsTogglePayload);
  } else if (item_id == "gather_widgets") {
    (void)host.broadcast(kTrayCommandEvent, kWidgetsGatherPayload);
  } else if (item_id == "quit") {
    host.request_exit(0);
  }
}

void handle_tray_event(TrayHost& host, const TrayEvent& event) {
  using K = TrayEvent::Kind;
  if (event.kind == K::PointerEntered) {
    refresh_tray_labels(host);
    return;
  }
  if (event.kind == K::Click && event.button == TrayEvent::Button::Left &&
      event.state == TrayEvent::State::Released) {
    // Read afresh: a start mode changed in the settings dialog applies to the next click.
    if (host.read_start_mode() == "widgets")
      (void)host.broadcast(kTrayCommandEvent, kWidgetsTogglePayload);
    else
      toggle_panel(host);
  }
}

// ---- ShellTrayHost --------------------------------------------------------------------

bool ShellTrayHost::window_exists(std::string_view label) {
  return app_.find_window(label) != nullptr;
}

std::optional<bool> ShellTrayHost::window_visible(std::string_view label) {
  auto w = app_.find_window(label);
  if (!w) return std::nullopt;
  auto visible = w->is_visible();
  if (!visible) return std::nullopt;
  return *visible;
}

bool ShellTrayHost::show_window(std::string_view label) {
  auto w = app_.find_window(label);
  return w && w->show().ok();
}

bool ShellTrayHost::hide_window(std::string_view label) {
  auto w = app_.find_window(label);
  return w && w->hide().ok();
}

bool ShellTrayHost::unminimize_window(std::string_view label) {
  auto w = app_.find_window(label);
  return w && w->unminimize().ok();
}

bool ShellTrayHost::focus_window(std::string_view label) {
  auto w = app_.find_window(label);
  return w && w->set_focus().ok();
}

std::optional<std::vector<std::string>> ShellTrayHost::window_labels() {
  return app_.window_labels();
}

bool ShellTrayHost::set_item_label(TrayItem item, std::string_view label) {
  return set_label_ && set_label_(item, label);
}

bool ShellTrayHost::broadcast(std::string_view event, std::string_view payload_json) {
  auto payload = shell::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return false;
  return app_.emit(event, payload).ok();
}

std::string ShellTrayHost::read_start_mode() { return listorik::read_start_mode(app_.services()); }

void ShellTrayHost::request_exit(int status) { app_.request_exit(status); }

}  // namespace listorik
