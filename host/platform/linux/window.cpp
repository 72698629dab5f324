// One window of the shell: GTK window operations, window events and the bounded flush of
// its document before it goes away.
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; the host uses the name for its result type.
#undef Status

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/permissions.hpp"
#include "core/window_rules.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

constexpr guint kFlushTimeoutMs = 1000;
// A document that has not loaded by then is shown anyway, so a window never stays unseen.
constexpr guint kShowFallbackMs = 3000;

Error gone() { return Error{"окно закрыто"}; }

std::string dispatch_script(std::string_view event, const json& payload) {
  const auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  return "window.__listorikShell && window.__listorikShell.dispatch(" + dump(json(std::string(event))) + ", " +
         dump(payload) + ");";
}

guint32 server_time(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (gw && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
  return GDK_CURRENT_TIME;
}

// Where the pointer is and when, for a window-manager move or resize that the page started
// from its own button press.
struct PointerPress {
  int x = 0, y = 0;
  guint32 time = GDK_CURRENT_TIME;
};

Result<PointerPress> pointer_press(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("нет указателя");
  PointerPress press;
  gdk_device_get_position(pointer, nullptr, &press.x, &press.y);
  press.time = gtk_get_current_event_time();
  if (press.time == GDK_CURRENT_TIME) press.time = server_time(window);
  return press;
}

}  // namespace

std::optional<shell::Rect> work_area(GdkDisplay* display, GdkWindow* window, std::optional<shell::Position> point) {
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  if (window) monitor = gdk_display_get_monitor_at_window(display, window);
  if (!monitor && point) monitor = gdk_display_get_monitor_at_point(display, point->x, point->y);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  return shell::Rect{r.x, r.y, r.width, r.height};
}

NativeWindow::NativeWindow(Shell& shell, std::string label, GtkWindow* window, WebKitWebView* view,
                           WebKitUserContentManager* ucm)
    : shell_(shell), label_(std::move(label)), window_(window), view_(view), ucm_(ucm) {
  // The message handler is bound to this window's own content manager: the sender is the
  // document of this window, whatever the message claims.
  g_signal_connect(ucm_, "script-message-with-reply-received::shell",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     auto* w = static_cast<NativeWindow*>(self);
                     // Keep the window alive while its message is handled (it may close itself).
                     auto keep = w->shared_from_this();
                     std::string answer;
                     if (jsc_value_is_string(message)) {
                       char* s = jsc_value_to_string(message);
                       answer = w->shell_.handle_message(*w, s ? std::string_view(s) : std::string_view());
                       g_free(s);
                     } else {
                       // Only JSON text is taken: turning an object into text here would walk
                       // it to any depth the page chose.
                       answer = Shell::message_error("сообщение должно быть строкой JSON");
                     }
                     JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
                     webkit_script_message_reply_return_value(reply, value);
                     g_object_unref(value);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<NativeWindow*>(self);
                     auto keep = w->shared_from_this();
                     return w->shell_.close_requested(*w);
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<NativeWindow*>(self);
                     auto keep = w->shared_from_this();
                     w->forget_native();
                     w->shell_.window_destroyed(*w);
                   }),
                   this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&NativeWindow::on_configure), this);
  // A new document (first load, or a reload after a crash) subscribes afresh.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* w = static_cast<NativeWindow*>(self);
                     if (event == WEBKIT_LOAD_STARTED) w->subscriptions.clear();
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     if (w->label() == w->shell_.context().panel_window.label)
                       w->shell_.panel_loaded();
                     else
                       w->shell_.window_activity();
                     if (!w->adopting_.empty())
                       w->hand_note_to_spare();
                     else if (w->show_pending_)
                       w->ready_to_show();
                   }),
                   this);
  // The document is the application, not a web page: WebKit's browsing entries (Back, Forward,
  // Stop, Reload) have no place in its context menu, and Reload would throw away the view's
  // state. The editing entries of text fields (cut, copy, paste, spelling, …) stay.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean {
                     GList* items = g_list_copy(webkit_context_menu_get_items(menu));
                     for (GList* l = items; l; l = l->next) {
                       auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
                       switch (webkit_context_menu_item_get_stock_action(item)) {
                         case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
                         case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
                         case WEBKIT_CONTEXT_MENU_ACTION_STOP:
                         case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
                         case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
                         case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
                         case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
                         case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
                         case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
                         case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
                           webkit_context_menu_remove(menu, item);
                           break;
                         default:
                           break;
                       }
                     }
                     g_list_free(items);
                     // Separators left at the ends or doubled by the removals go too.
                     auto is_separator = [](WebKitContextMenuItem* i) { return webkit_context_menu_item_is_separator(i); };
                     for (bool changed = true; changed;) {
                       changed = false;
                       GList* list = webkit_context_menu_get_items(menu);
                       WebKitContextMenuItem* prev = nullptr;
                       for (GList* l = list; l; l = l->next) {
                         auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
                         const bool sep = is_separator(item);
                         if (sep && (!prev || is_separator(prev) || !l->next)) {
                           webkit_context_menu_remove(menu, item);
                           changed = true;
                           break;
                         }
                         prev = item;
                       }
                     }
                     // Nothing left (a click on plain text of the page): no menu at all.
                     return webkit_context_menu_get_n_items(menu) == 0;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                     // A crash of the shared web process ends every view; each is reloaded.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     g_warning("web process of a view terminated (%d); reloading", int(reason));
                     // A spare document not yet handed its note is replaced by the window's own,
                     // and the document that loads again gets the boot record as of now.
                     auto* w = static_cast<NativeWindow*>(self);
                     w->adopting_.clear();
                     if (w->ucm_) w->shell_.add_document_content(w->ucm_, true);
                     g_idle_add(+[](gpointer v) -> gboolean {
                       reload_document(WEBKIT_WEB_VIEW(v));
                       g_object_unref(v);
                       return G_SOURCE_REMOVE;
                     }, g_object_ref(view));
                   }),
                   this);
}

NativeWindow::~NativeWindow() {
  if (show_timer_) g_source_remove(show_timer_);
  if (ucm_) g_object_unref(ucm_);
}

void NativeWindow::show_when_loaded() {
  // Mapping a view whose document is still on its way makes WebKit wait on this thread for the
  // view's first frame, up to half a second, while the document's own app:// requests, which
  // are answered on this same thread, queue behind that wait. Mapped after the load, the first
  // frame comes at once. Windows created together (the widgets restored at start) load side by
  // side but appear in the order they were made, so they stack in that order.
  if (!window_ || show_pending_) return;
  show_pending_ = true;
  show_ready_ = false;
  shell_.waiting_to_show_.push_back(weak_from_this());
  show_timer_ = g_timeout_add(kShowFallbackMs, +[](gpointer self) -> gboolean {
    auto* w = static_cast<NativeWindow*>(self);
    w->show_timer_ = 0;
    // A spare document that never finished loading is given up for the window's own, which
    // then loads in the window shown now.
    if (!w->adopting_.empty()) {
      w->adopting_.clear();
      w->load_own_document();
    }
    w->ready_to_show();
    return G_SOURCE_REMOVE;
  }, this);
}

void NativeWindow::adopt_spare(std::string uri, bool loaded) {
  // From now on the view's document is this window's, whatever the spare's address was.
  set_document(view_, uri);
  adopting_ = std::move(uri);
  if (loaded) hand_note_to_spare();
}

void NativeWindow::hand_note_to_spare() {
  if (!view_ || adopting_.empty()) return;
  // The document takes the address (its note), the theme and the settings, renders the note
  // and answers true; the window is shown then, its first frame showing the note.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "uri", g_variant_new_string(adopting_.c_str()));
  g_variant_builder_add(&args, "{sv}", "boot", g_variant_new_string(shell_.boot_json().c_str()));
  adopting_.clear();
  static const char kTake[] =
      "const s = window.__listorikSpare; return !!s && typeof s.take === 'function' && (await s.take(uri, boot)) === true;";
  webkit_web_view_call_async_javascript_function(
      view_, kTake, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* weak = static_cast<std::weak_ptr<NativeWindow>*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) {
          g_warning("the spare widget document did not take its note: %s", error->message);
          g_clear_error(&error);
        }
        if (auto w = weak->lock(); w && w->alive()) {
          if (taken)
            w->ready_to_show();
          else
            w->load_own_document();
        }
        delete weak;
      },
      new std::weak_ptr<NativeWindow>(weak_from_this()));
}

void NativeWindow::load_own_document() {
  // The spare could not become this window's document: the window loads it as any other does
  // and is shown once that has loaded.
  if (!view_) return;
  reload_document(view_);
}

void NativeWindow::ready_to_show() {
  if (!show_pending_) return;
  show_ready_ = true;
  if (show_timer_) {
    g_source_remove(show_timer_);
    show_timer_ = 0;
  }
  shell_.map_ready_windows();
}

void NativeWindow::end_pending_show(bool map) {
  if (!show_pending_) return;
  show_pending_ = false;
  show_ready_ = false;
  if (show_timer_) {
    g_source_remove(show_timer_);
    show_timer_ = 0;
  }
  if (map && window_) {
    gtk_widget_show(GTK_WIDGET(window_));
    shell_.window_activity();
  }
  // A window that no longer waits may have been holding back the ones made after it.
  shell_.map_ready_windows();
}

void NativeWindow::forget_native() {
  if (ucm_) {
    g_signal_handlers_disconnect_by_data(ucm_, this);
    webkit_user_content_manager_unregister_script_message_handler(ucm_, "shell");
  }
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  end_pending_show(false);
  window_ = nullptr;
  view_ = nullptr;
  subscriptions.clear();
}

void NativeWindow::destroy_now() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* w = static_cast<NativeWindow*>(self);
  // Read after GTK has taken the new geometry in.
  g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
    auto weak = static_cast<std::weak_ptr<NativeWindow>*>(data);
    if (auto w = weak->lock(); w && w->alive()) {
      if (auto pos = w->outer_position(); pos && (pos->x != w->last_position_.x || pos->y != w->last_position_.y)) {
        w->last_position_ = *pos;
        w->deliver("window:moved", json{{"x", pos->x}, {"y", pos->y}});
      }
      if (auto size = w->inner_size();
          size && (size->width != w->last_size_.width || size->height != w->last_size_.height)) {
        w->last_size_ = *size;
        w->deliver("window:resized", json{{"width", size->width}, {"height", size->height}});
      }
    }
    return G_SOURCE_REMOVE;
  }, new std::weak_ptr<NativeWindow>(w->weak_from_this()), [](gpointer data) {
    delete static_cast<std::weak_ptr<NativeWindow>*>(data);
  });
  return FALSE;
}

void NativeWindow::deliver(std::string_view event, const json& payload) {
  if (!view_ || !subscriptions.contains(std::string(event))) return;
  const std::string script = dispatch_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void NativeWindow::flush_document(std::function<void(bool saved)> done) {
  if (!view_) {
    done(true);
    return;
  }
  // Whichever comes first ends the wait: the document's flush promise settles, or the time
  // is up. The record is shared by the timer and the script callback.
  struct Wait {
    std::function<void(bool)> done;
    guint timer = 0;
    int refs = 2;
    bool finished = false;
    void finish(bool saved) {
      if (finished) return;
      finished = true;
      auto d = std::move(done);
      d(saved);
    }
    static void release(Wait* w) {
      if (--w->refs == 0) delete w;
    }
  };
  auto* wait = new Wait{std::move(done)};
  wait->timer = g_timeout_add(kFlushTimeoutMs, +[](gpointer data) -> gboolean {
    auto* w = static_cast<Wait*>(data);
    w->timer = 0;
    // No answer in time: a document that hangs must not hold the exit or the close.
    w->finish(true);
    Wait::release(w);
    return G_SOURCE_REMOVE;
  }, wait);
  // The document's flush answers false when a change could not be stored.
  static const char kFlush[] =
      "const s = window.__listorikShell;"
      "if (s && typeof s.flush === 'function') return (await s.flush()) !== false;"
      "return true;";
  webkit_web_view_call_async_javascript_function(
      view_, kFlush, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        // A script that could not run (the web process is gone, the document is reloading)
        // has nothing left to write: that counts as done.
        bool saved = true;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          if (jsc_value_is_boolean(v)) saved = jsc_value_to_boolean(v);
          g_object_unref(v);
        }
        g_clear_error(&error);
        if (w->timer) {
          g_source_remove(w->timer);
          w->timer = 0;
          Wait::release(w);
        }
        w->finish(saved);
        Wait::release(w);
      },
      wait);
}

void NativeWindow::bring_forward() {
  if (!window_) return;
  (void)show();
  (void)unminimize();
  (void)set_focus();
}

Result<bool> NativeWindow::is_visible() {
  if (!window_) return gone();
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<bool> NativeWindow::is_minimized() {
  if (!window_) return gone();
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  return gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Status NativeWindow::show() {
  if (!window_) return gone();
  end_pending_show(false);
  gtk_widget_show(GTK_WIDGET(window_));
  return success();
}

Status NativeWindow::hide() {
  if (!window_) return gone();
  end_pending_show(false);
  gtk_widget_hide(GTK_WIDGET(window_));
  return success();
}

Status NativeWindow::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(window_);
  return success();
}

Status NativeWindow::minimize() {
  if (!window_) return gone();
  gtk_window_iconify(window_);
  return success();
}

Status NativeWindow::set_focus() {
  if (!window_) return gone();
  // A window still waiting for its document is mapped first: presenting a hidden window only
  // maps it, and without a window manager nothing then gives it the keyboard focus.
  end_pending_show(true);
  gtk_window_present_with_time(window_, server_time(window_));
  return success();
}

Status NativeWindow::close() {
  if (!window_) return gone();
  if (closing) return success();
  closing = true;
  auto self = shared_from_this();
  flush_document([self](bool saved) {
    if (saved) {
      self->destroy_now();
      return;
    }
    // Its change could not be stored: the window stays, with its text and its failed-save line.
    self->closing = false;
    self->bring_forward();
  });
  return success();
}

Result<double> NativeWindow::scale_factor() {
  if (!window_) return gone();
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Result<shell::Position> NativeWindow::outer_position() {
  if (!window_) return gone();
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return shell::Position{r.x * s, r.y * s};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return shell::Position{x * s, y * s};
}

Result<shell::Size> NativeWindow::inner_size() {
  if (!window_) return gone();
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return shell::Size{w * s, h * s};
}

Result<shell::Rect> NativeWindow::frame_rect() {
  if (!window_) return gone();
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return fail("окно ещё не создано");
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkRectangle r;
  gdk_window_get_frame_extents(gw, &r);
  return shell::Rect{r.x * s, r.y * s, r.width * s, r.height * s};
}

Status NativeWindow::set_size(double width, double height) {
  if (!window_) return gone();
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  auto size = checked_window_size(width, height, work_area(gtk_widget_get_display(GTK_WIDGET(window_)), gw));
  if (!size) return fail(size.error());
  gtk_window_resize(window_, size->width, size->height);
  return success();
}

Status NativeWindow::set_position(double x, double y) {
  if (!window_) return gone();
  auto pos = checked_window_position(x, y);
  if (!pos) return fail(pos.error());
  gtk_window_move(window_, pos->x, pos->y);
  return success();
}

Status NativeWindow::set_always_on_top(bool value) {
  if (!window_) return gone();
  gtk_window_set_keep_above(window_, value);
  keep_above_ = value;
  return success();
}

Status NativeWindow::start_dragging() {
  if (!window_) return gone();
  auto start = pointer_press(window_);
  if (!start) return fail(start.error());
  gtk_window_begin_move_drag(window_, 1, start->x, start->y, start->time);
  return success();
}

Status NativeWindow::start_resize_dragging(std::string_view edge) {
  if (!window_) return gone();
  static constexpr std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
      {"nw", GDK_WINDOW_EDGE_NORTH_WEST}, {"n", GDK_WINDOW_EDGE_NORTH}, {"ne", GDK_WINDOW_EDGE_NORTH_EAST},
      {"w", GDK_WINDOW_EDGE_WEST},        {"e", GDK_WINDOW_EDGE_EAST},  {"sw", GDK_WINDOW_EDGE_SOUTH_WEST},
      {"s", GDK_WINDOW_EDGE_SOUTH},       {"se", GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  const auto* found = std::ranges::find(kEdges, edge, &std::pair<std::string_view, GdkWindowEdge>::first);
  if (found == std::end(kEdges)) return fail("недопустимый край окна");
  if (!gtk_window_get_resizable(window_)) return fail("размер окна не меняется");
  auto start = pointer_press(window_);
  if (!start) return fail(start.error());
  gtk_window_begin_resize_drag(window_, found->second, 1, start->x, start->y, start->time);
  return success();
}

Result<std::string> NativeWindow::theme() {
  if (!window_) return gone();
  return std::string(shell_.linux_services().prefers_dark() ? "dark" : "light");
}

Result<std::optional<shell::MonitorInfo>> NativeWindow::current_monitor() {
  if (!window_) return gone();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<shell::MonitorInfo>{};
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  const int s = gdk_monitor_get_scale_factor(monitor);
  return std::optional<shell::MonitorInfo>{shell::MonitorInfo{g.x * s, g.y * s, g.width * s, g.height * s, double(s)}};
}

Status NativeWindow::set_shape(const shell::Region& region) {
  if (!window_) return gone();
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return fail("окно ещё не создано");
  const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  // The region comes in physical pixels; GDK takes window coordinates in logical ones.
  cairo_region_t* shape = cairo_region_create();
  for (const auto& r : region) {
    const int x0 = r.x / s, y0 = r.y / s;
    const int x1 = (r.x + r.width + s - 1) / s, y1 = (r.y + r.height + s - 1) / s;
    const cairo_rectangle_int_t rect{x0, y0, x1 - x0, y1 - y0};
    cairo_region_union_rectangle(shape, &rect);
  }
  gdk_window_shape_combine_region(gw, shape, 0, 0);
  cairo_region_destroy(shape);
  return success();
}

std::string NativeWindow::document_origin() {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? listorik::document_origin(uri) : std::string();
}

}  // namespace listorik::gtk
