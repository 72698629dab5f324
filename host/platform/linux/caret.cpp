// The caret's blinking, as GTK's own text fields do it: it blinks while the user works and
// stops after gtk-cursor-blink-timeout seconds without input, staying drawn. WebKit takes the
// blink on/off from GtkSettings but has no timeout of its own, and in software painting every
// blink repaints the view, so an idle program with a focused editor would keep a core busy.
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

struct CaretBlink {
  bool installed = false;
  // False when the desktop wants no blinking at all (then WebKit already draws a steady caret)
  // or blinking that never stops: either way there is nothing to time.
  bool managed = true;
  bool blinking = true;
  guint timeout_s = 10;
  guint timer = 0;
};

CaretBlink& state() {
  static CaretBlink s;
  return s;
}

void set_blinking(bool on) {
  auto& s = state();
  if (s.blinking == on) return;
  s.blinking = on;
  // WebKit forwards the change to its web process, but a caret already blinking keeps its
  // timer until the caret starts afresh: moving the focus off the view and back (the page
  // sees no focus events for it) makes the focused caret take the new setting.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", on ? TRUE : FALSE, nullptr);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus) || !gtk_window_is_active(window)) continue;
    g_object_ref(focus);
    gtk_window_set_focus(window, nullptr);
    gtk_window_set_focus(window, focus);
    g_object_unref(focus);
  }
  g_list_free(toplevels);
}

void input_seen() {
  auto& s = state();
  if (!s.installed || !s.managed) return;
  set_blinking(true);
  if (s.timer) g_source_remove(s.timer);
  s.timer = g_timeout_add_seconds(s.timeout_s, +[](gpointer) -> gboolean {
    state().timer = 0;
    set_blinking(false);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer) {
  input_seen();
  return FALSE;  // only watched, handled as before
}

}  // namespace

void watch_caret_input(GtkWidget* window, GtkWidget* view) {
  auto& s = state();
  if (!s.installed) {
    s.installed = true;
    GtkSettings* settings = gtk_settings_get_default();
    gboolean blink = TRUE;
    gint timeout = 10;
    if (settings) g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeout, nullptr);
    s.blinking = blink;
    // In seconds; G_MAXINT is GTK's "never stop".
    s.managed = blink && timeout != G_MAXINT;
    s.timeout_s = timeout > 0 ? static_cast<guint>(timeout) : 1;
  }
  // Keys reach the window first; pointer presses go to the view, which keeps them.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), nullptr);
  input_seen();
}

}  // namespace listorik::gtk
