// The caret's blinking, as GTK's own text fields do it: it blinks while the user works and
// stops after gtk-cursor-blink-timeout seconds without input, staying drawn. WebKit takes the
// blink from GtkSettings but has no timeout of its own, and in software painting every blink
// repaints the view, so an idle program with a focused editor would keep a core busy.
//
// WebKit is never told not to blink: it keeps a caret told so drawn with a zero-delay timer
// that asks for a rendering update on every frame (about 60 a second, drawing nothing). A
// resting caret is a blink with the longest period GtkSettings allows (about twelve days a
// phase). WebKit takes a new period only when the running phase ends, so the period is
// changed in the middle of a drawn phase, counted from the key or click that started the
// caret afresh and kept in step by the view's repaints at every blink, which WebKit delays a
// little each time (core/caret.hpp). Nothing else the host can do restarts the caret (moving
// the GTK focus off the view and back leaves it in its phase, or not drawn at all). Input
// brings back the desktop's own period.
#include <algorithm>
#include <cstdlib>

#include "core/caret.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

// gtk-cursor-blink-time is the whole on/off cycle in milliseconds; G_MAXINT is its maximum.
constexpr gint kRestingBlinkTime = G_MAXINT;

struct CaretBlink {
  bool installed = false;
  // False when the caret never changes between blinking and resting: the desktop wants no
  // blinking at all (resting from the start) or blinking that never stops.
  bool managed = true;
  bool blinking = true;
  gint desktop_time = 1200;
  guint timeout_s = 10;
  guint timer = 0;
  // The caret's phases as last seen: when one began (monotonic µs; 0 while unknown) and
  // whether the caret was drawn in it. A key or click starts a drawn phase; every repaint of
  // a view where a phase ends (up to a fifth of a phase late) is taken as that phase's end,
  // so the timer delays WebKit adds at every phase do not add up.
  gint64 phase_start_us = 0;
  bool phase_drawn = true;
};

CaretBlink& state() {
  static CaretBlink s;
  return s;
}

void set_blink_time(gint time) {
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", time, nullptr);
}

void set_blinking(bool on) {
  auto& s = state();
  if (s.blinking == on) return;
  s.blinking = on;
  set_blink_time(on ? s.desktop_time : kRestingBlinkTime);
}

gint64 phase_us() {
  return std::max<gint64>(state().desktop_time, 2) / 2 * 1000;
}

// Brings the phase up to `now`: whole phases passed since the last one seen begin.
void advance_phase(gint64 now) {
  auto& s = state();
  const gint64 phase = phase_us();
  const gint64 passed = (now - s.phase_start_us) / phase;
  if (passed <= 0) return;
  s.phase_start_us += passed * phase;
  if (passed % 2) s.phase_drawn = !s.phase_drawn;
}

void rest_later(gint64 not_before_us);

// Starts the focused text field's caret afresh, drawn: the field loses the focus and takes it
// back a little later (at once when a key comes meanwhile), with its selection and scroll as
// they were. Within one task the engine sees no change and keeps the caret in its phase; a
// pause of a few frames makes it start over. Answers whether a field's caret is restarted;
// fields only (no focus handlers of the document's own run on them).
constexpr char kRestartCaret[] = R"js(
const a = document.activeElement;
const field = a instanceof HTMLTextAreaElement ||
  (a instanceof HTMLInputElement && (a.type === 'text' || a.type === 'search'));
if (!field || !document.hasFocus()) return false;
const start = a.selectionStart, end = a.selectionEnd, direction = a.selectionDirection;
const top = a.scrollTop, left = a.scrollLeft;
let timer = 0;
const back = () => {
  clearTimeout(timer);
  removeEventListener('keydown', back, true);
  // Focus that went elsewhere meanwhile (a click) stays there.
  if (document.activeElement && document.activeElement !== document.body) return;
  a.focus({ preventScroll: true });
  a.setSelectionRange(start, end, direction);
  a.scrollTop = top;
  a.scrollLeft = left;
};
a.blur();
addEventListener('keydown', back, true);
timer = setTimeout(back, 60);
return true;
)js";

// The caret's phase is unknown: the focused view's field restarts its caret, and the resting
// period is set as it does, so the caret rests drawn. Without such a field it keeps blinking.
gboolean rest_restarted(gpointer) {
  auto& s = state();
  s.timer = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus) || !gtk_window_is_active(window)) continue;
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(focus), kRestartCaret, -1, nullptr, nullptr, nullptr,
        nullptr, +[](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          const bool restarted = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
          if (v) g_object_unref(v);
          g_clear_error(&error);
          // Input since then has started the blinking over; its own rest follows.
          auto& s = state();
          if (!restarted || s.timer || s.phase_start_us) return;
          set_blinking(false);
        },
        nullptr);
    break;
  }
  g_list_free(toplevels);
  return G_SOURCE_REMOVE;
}

gboolean rest(gpointer) {
  auto& s = state();
  s.timer = 0;
  const gint64 now = g_get_monotonic_time();
  if (!s.phase_start_us) return G_SOURCE_REMOVE;
  advance_phase(now);
  const gint64 phase = phase_us(), into = now - s.phase_start_us;
  // The new period takes effect where this phase ends: rest only well inside a drawn one.
  if (s.phase_drawn && into >= phase / 5 && into <= phase * 4 / 5)
    set_blinking(false);
  else
    rest_later(now);
  return G_SOURCE_REMOVE;
}

// Schedules the rest for the middle of the first drawn phase from `not_before_us` on.
void rest_later(gint64 not_before_us) {
  auto& s = state();
  if (s.timer) g_source_remove(s.timer);
  s.timer = 0;
  // Without a key or click since the caret last started by itself (the page focused its
  // editor, the window got the focus) its phase is unknown. (Learning it from the repaints
  // alone proved unreliable: a run of them one phase apart may begin with a repaint of
  // something else.) At the timeout the document starts the caret afresh instead.
  if (!s.phase_start_us) {
    const gint64 delay_ms = std::max<gint64>((not_before_us - g_get_monotonic_time()) / 1000, 0);
    s.timer = g_timeout_add(static_cast<guint>(delay_ms), &rest_restarted, nullptr);
    return;
  }
  const gint64 phase = phase_us();
  // Phase starts from the last one seen: drawn ones every other phase.
  const gint64 first_drawn = s.phase_start_us + (s.phase_drawn ? 0 : phase);
  const std::int64_t wait_ms = (not_before_us - first_drawn) / 1000;
  const gint64 at = first_drawn + caret_rest_delay_ms(wait_ms, s.desktop_time) * 1000;
  const gint64 delay_ms = std::max<gint64>((at - g_get_monotonic_time()) / 1000, 0);
  s.timer = g_timeout_add(static_cast<guint>(delay_ms), &rest, nullptr);
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer) {
  auto& s = state();
  if (!s.installed || !s.managed) return FALSE;
  // A modifier alone moves no caret.
  if (event->type == GDK_KEY_PRESS && event->key.is_modifier) return FALSE;
  // A key or a click starts the caret afresh, drawn, with the period it has then. The
  // window's focus starts it too, but only once WebKit has passed the change on, at a moment
  // the host does not see: from then on the phase is unknown until the next key or click.
  const gint64 now = g_get_monotonic_time();
  s.phase_start_us = event->type == GDK_FOCUS_CHANGE ? 0 : now;
  s.phase_drawn = true;
  set_blinking(true);
  rest_later(now + static_cast<gint64>(s.timeout_s) * G_USEC_PER_SEC);
  return FALSE;  // only watched, handled as before
}

// A repaint of a view: at the end of a phase, the caret's blink (or something drawn with it).
gboolean on_draw(GtkWidget* view, cairo_t*, gpointer) {
  auto& s = state();
  if (!s.managed || !s.blinking || !s.phase_start_us) return FALSE;
  // Only the active window has a caret.
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(top) || !gtk_window_is_active(GTK_WINDOW(top))) return FALSE;
  const gint64 now = g_get_monotonic_time(), phase = phase_us();
  if (!s.phase_start_us) return FALSE;
  const gint64 since = now - s.phase_start_us;
  const gint64 ends = (since + phase / 2) / phase;  // the nearest phase end
  // WebKit's blinks come a little late, never early: a repaint just before a phase end is
  // something else (a save redrawing the list), which must not move the phases.
  const gint64 off = since - ends * phase;
  if (ends < 1 || off < -phase / 20 || off > phase / 5) return FALSE;
  s.phase_start_us = now;
  if (ends % 2) s.phase_drawn = !s.phase_drawn;
  return FALSE;
}

void install() {
  auto& s = state();
  s.installed = true;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) {
    s.managed = false;
    return;
  }
  gboolean blink = TRUE;
  gint time = 1200, timeout = 10;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, "gtk-cursor-blink-timeout",
               &timeout, nullptr);
  s.desktop_time = time;
  s.timeout_s = static_cast<guint>(std::clamp(timeout, 1, 24 * 3600));
  if (!blink) {
    // No blinking wanted: resting for good, from before the first caret starts (drawn).
    s.managed = false;
    s.blinking = false;
    set_blink_time(kRestingBlinkTime);
    return;
  }
  // In seconds; G_MAXINT is GTK's "never stop".
  s.managed = timeout != G_MAXINT;
  s.blinking = true;
}

}  // namespace

void watch_caret_input(GtkWidget* window, GtkWidget* view) {
  if (!state().installed) install();
  // Keys reach the window first; pointer presses go to the view, which keeps them.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr);
}

}  // namespace listorik::gtk
