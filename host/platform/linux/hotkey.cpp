// The global new-note shortcut over keybinder (X11 key grabs).
#include "platform/linux/hotkey.hpp"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <string>

#include "core/settings.hpp"
#include "core/shortcut.hpp"
#include "core/tray.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {

bool window_has_x11_focus(GtkWindow* window);  // x11_focus.cpp

namespace {

struct State {
  Shell* shell = nullptr;
  bool supported = false;
  std::string shortcut;     // canonical text of the stored combination, "" when off
  std::string accelerator;  // what is grabbed now, "" when nothing is
  bool taken = false;       // the stored combination could not be grabbed
};

State& state() {
  static State s;
  return s;
}

// The panel makes the note: in the panel when the panel has the focus (as its Ctrl+N does),
// otherwise as a widget opened for editing.
void on_key(const char*, void*) {
  State& s = state();
  if (!s.shell) return;
  auto panel = s.shell->native_window(kPanelLabel);
  const bool panel_active = panel && panel->alive() && gtk_widget_get_visible(GTK_WIDGET(panel->gtk_window())) &&
                            window_has_x11_focus(panel->gtk_window());
  (void)s.shell->emit(kTrayCommandEvent, panel_active ? "new-note-panel" : "new-note-editing");
}

std::string stored_shortcut(Shell& shell) {
  const std::string value = read_settings_file(shell.services()).new_note_shortcut;
  if (value.empty()) return {};
  auto parsed = parse_shortcut(value);
  return shortcut_text(parsed ? *parsed : *parse_shortcut(kDefaultNewNoteShortcut));
}

void follow_settings() {
  State& s = state();
  if (!s.supported || !s.shell) return;
  const std::string wanted = stored_shortcut(*s.shell);
  if (wanted == s.shortcut && (s.taken || !s.accelerator.empty() || wanted.empty())) return;
  if (!s.accelerator.empty()) {
    keybinder_unbind(s.accelerator.c_str(), &on_key);
    s.accelerator.clear();
  }
  s.shortcut = wanted;
  s.taken = false;
  if (wanted.empty()) return;
  const std::string accel = shortcut_accelerator(*parse_shortcut(wanted));
  // A grab that another client holds already fails here; nothing else changes.
  if (keybinder_bind(accel.c_str(), &on_key, nullptr))
    s.accelerator = accel;
  else
    s.taken = true;
}

}  // namespace

void install_hotkey(Shell& shell) {
  State& s = state();
  s.shell = &shell;
  // The grabber works on X11 displays only; on a Wayland session the setting is hidden.
  s.supported = keybinder_supported();
  if (!s.supported) return;
  keybinder_init();
  follow_settings();
  shell.listen("settings-changed", [](const json&) { follow_settings(); });
}

json hotkey_status() {
  const State& s = state();
  json out = json::object();
  out["supported"] = s.supported;
  out["shortcut"] = s.shortcut;
  out["state"] = !s.supported             ? "unsupported"
                 : s.shortcut.empty()     ? "off"
                 : s.taken                ? "taken"
                                          : "active";
  return out;
}

}  // namespace listorik::gtk
