// Widget windows and the desktop: workspaces, gathering, lost places.
#include "platform/linux/desktop.hpp"

#include <algorithm>

#include "core/placement.hpp"
#include "core/settings.hpp"
#include "core/tray.hpp"
#include "platform/linux/hotkey.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

std::vector<Screen> screens() {
  std::vector<Screen> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle area, work;
    gdk_monitor_get_geometry(m, &area);
    gdk_monitor_get_workarea(m, &work);
    out.push_back({{area.x, area.y, area.width, area.height}, {work.x, work.y, work.width, work.height}});
  }
  return out;
}

std::vector<std::shared_ptr<NativeWindow>> widget_windows(Shell& shell) {
  std::vector<std::shared_ptr<NativeWindow>> out;
  for (auto& w : shell.native_windows())
    if (w->alive() && is_widget_label(w->label())) out.push_back(w);
  return out;
}

void set_sticky(NativeWindow& w, bool on) {
  if (on)
    gtk_window_stick(w.gtk_window());
  else
    gtk_window_unstick(w.gtk_window());
}

// The setting is read from the file each time, as everywhere else in the host.
bool on_all_desktops(Shell& shell) { return read_settings_file(shell.services()).widgets_on_all_desktops; }

void apply_workspaces(Shell& shell) {
  const bool on = on_all_desktops(shell);
  for (auto& w : widget_windows(shell)) set_sticky(*w, on);
}

// Every widget onto the monitor under the pointer, cascaded from its work area's top-left.
// Each widget stores its new place itself when it hears that its window moved.
void gather(Shell& shell) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  auto widgets = widget_windows(shell);
  const auto places = cascade({work.x, work.y, work.width, work.height}, static_cast<int>(widgets.size()));
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    GtkWindow* gw = widgets[i]->gtk_window();
    gtk_window_move(gw, places[i].x, places[i].y);
    // Onto the current workspace and above the others, in cascade order.
    if (gtk_widget_get_visible(GTK_WIDGET(gw))) gtk_window_present(gw);
  }
}

// A widget's first moments: its workspace rule, and a place on a screen. Runs once the window
// has been built and placed at its stored position.
void settle(Shell& shell, GtkWindow* gw) {
  std::shared_ptr<NativeWindow> found;
  for (auto& w : shell.native_windows())
    if (w->gtk_window() == gw) found = w;
  if (!found || !is_widget_label(found->label())) return;
  set_sticky(*found, on_all_desktops(shell));
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(gw, &x, &y);
  gtk_window_get_size(gw, &width, &height);
  const auto all = screens();
  if (auto place = bring_onto_a_screen({x, y, width, height}, all)) gtk_window_move(gw, place->x, place->y);
}

struct Pending {
  Shell* shell;
  GtkWindow* window;
};

void on_window_added(GtkApplication*, GtkWindow* window, gpointer data) {
  auto* pending = new Pending{static_cast<Shell*>(data), window};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&pending->window));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer p) -> gboolean {
        auto* pending = static_cast<Pending*>(p);
        if (pending->window) {
          g_object_remove_weak_pointer(G_OBJECT(pending->window), reinterpret_cast<gpointer*>(&pending->window));
          settle(*pending->shell, pending->window);
        }
        delete pending;
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

}  // namespace

void install_desktop_rules(Shell& shell) {
  shell.listen(std::string(kTrayCommandEvent), [&shell](const json& payload) {
    if (payload.is_string() && payload.get<std::string>() == "widgets-gather") gather(shell);
  });
  shell.listen("settings-changed", [&shell](const json&) { apply_workspaces(shell); });
  g_signal_connect(shell.gtk_app(), "window-added", G_CALLBACK(&on_window_added), &shell);
  install_hotkey(shell);
}

}  // namespace listorik::gtk
