// The GTK application: single instance, web context, window creation, events and exit.
#include <glib-unix.h>
#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <utility>
#include <cstdio>

#include <fontconfig/fontconfig.h>

#include "core/font_stacks.hpp"
#include "core/permissions.hpp"
#include "core/settings.hpp"
#include "core/window_rules.hpp"
#include "platform/linux/desktop.hpp"
#include "platform/linux/entry.hpp"
#include "platform/linux/graphics.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

Shell* g_shell = nullptr;
GtkApplication* g_app = nullptr;
std::unique_ptr<Shell> g_prepared;

std::vector<std::function<void(Shell&)>>& startup_hooks() {
  static std::vector<std::function<void(Shell&)>> hooks;
  return hooks;
}

std::string data_dir() {
  return std::string(g_get_user_data_dir()) + "/" + std::string(kApplicationId) + "/webview";
}
std::string cache_dir() {
  return std::string(g_get_user_cache_dir()) + "/" + std::string(kApplicationId) + "/webview";
}

// The window icon in the sizes window managers and task switchers ask for, drawn from the
// one artwork (while the context was built); a desktop with the installed theme icon shows
// that one by name instead.
GList* icon_list(const ApplicationContext& context) {
  GList* list = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128}) {
    auto it = context.icons.find(size);
    auto pixels = it != context.icons.end() ? it->second : draw_icon(size);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    g_bytes_unref(bytes);
    if (pb) list = g_list_append(list, pb);
  }
  return list;
}

}  // namespace

// ---- the spare widget document: its address and timing (see the section below) ------------

namespace {

// The spare document's address: the widgets' document, told by its query to wait for a note.
constexpr char kSpareUri[] = "app://localhost/widget.html?spare=1";
// Widget windows (whose document the spare can become) load this document.
constexpr std::string_view kWidgetDocument = "widget.html?";
// No key for this long in any window before the spare is made: making it keeps the web
// process that also answers the keys busy for about a tenth of a second.
constexpr gint64 kSpareAfterKeyUs = 2 * G_USEC_PER_SEC;
// Quiet after a window was made, shown or loaded; after the panel's document loaded (it reads
// and lists every note then); and after widgets made together (within kTogetherUs of each
// other, or while another still loads). After the panel, short: a note put on the desktop a
// second after the start finds the spare ready, and the repaint of the panel that any new page
// in its web process causes falls among the start's own frames instead of a second later.
constexpr gint64 kAfterWindowUs = 600 * 1000;
constexpr gint64 kAfterPanelUs = 300 * 1000;
constexpr gint64 kAfterTogetherUs = 5 * G_USEC_PER_SEC;
constexpr gint64 kTogetherUs = 500 * 1000;
// How long web storage written before the exit is given to reach the disk
// (settle_storage_then_quit).
constexpr guint kCommitWaitMs = 800;

}  // namespace

Shell* Shell::instance() { return g_shell; }

void Shell::add_startup_hook(std::function<void(Shell&)> hook) { startup_hooks().push_back(std::move(hook)); }

Shell::Shell(GtkApplication* app) : app_(app) { g_shell = this; }

Shell::~Shell() {
  if (spare_timer_) g_source_remove(spare_timer_);
  drop_spare();
  windows_.clear();
  if (prewarmed_view_) g_object_unref(prewarmed_view_);
  if (prewarmed_ucm_) g_object_unref(prewarmed_ucm_);
  if (web_context_) g_object_unref(web_context_);
  g_shell = nullptr;
}

WebKitWebContext* Shell::ensure_web_context() {
  if (web_context_) return web_context_;
  const std::string data = data_dir(), cache = cache_dir();
  // One fixed data manager: every view shares the origin's IndexedDB and localStorage.
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  const char* languages[] = {"ru-RU", nullptr};
  webkit_web_context_set_preferred_languages(web_context_, languages);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(web_context_, &context_);
  return web_context_;
}

namespace {

// The stylesheet's font stacks without the families this desktop does not have (see
// core/font_stacks.hpp). Taking fontconfig up costs the thread 6–8 ms, so the work starts on
// a thread of its own as the process starts and is waited for only when a document is given
// its content.
std::string installed_fonts_css() {
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return {};
  return installed_font_stacks_css([config](std::string_view name) {
    const std::string family(name);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    FcFontSet* found = FcFontList(config, pattern, fields);
    const bool any = found && found->nfont > 0;
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return any;
  });
}

std::shared_future<std::string>& fonts_css() {
  static std::shared_future<std::string> css = std::async(std::launch::async, installed_fonts_css).share();
  return css;
}

// The style sheet made from it, once; null when nothing changes.
WebKitUserStyleSheet* installed_fonts_sheet() {
  static WebKitUserStyleSheet* sheet = [] {
    const std::string& css = fonts_css().get();
    return css.empty() ? nullptr
                       : webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
  }();
  return sheet;
}

}  // namespace

WebKitUserContentManager* Shell::new_content_manager() {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "shell", nullptr);
  return ucm;
}

void Shell::add_document_content(WebKitUserContentManager* ucm, bool boot) {
  // Anything given before goes: the content is given afresh before a document is loaded again.
  webkit_user_content_manager_remove_all_style_sheets(ucm);
  webkit_user_content_manager_remove_all_scripts(ucm);
  if (WebKitUserStyleSheet* fonts = installed_fonts_sheet()) webkit_user_content_manager_add_style_sheet(ucm, fonts);
  if (!boot) return;
  // The theme and settings are in the document before its first frame, so that frame is
  // already painted as it stays (the document still asks for them and follows changes).
  const std::string script_text = "window.__listorikBoot = " + boot_json() + ";";
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

WebKitWebView* Shell::first_view(WebKitWebContext* ctx, WebKitUserContentManager* ucm) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", FALSE,
      // Accelerated compositing painted nothing at all on machines without a GPU (a blank
      // window under Xvfb): the GPU is used only where a test frame painted through it.
      "hardware-acceleration-policy",
      rendering_decision().hardware ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  lock_navigation(view);
  return view;
}

WebKitWebView* Shell::related_view(WebKitWebView* panel, WebKitUserContentManager* ucm) {
  // A related view shares the panel's web process (a few MB instead of a new process); its own
  // content manager keeps the bridge able to tell the windows apart. Settings are not inherited
  // through "related-view" (only the convenience constructor copies them), and without the
  // panel's software-painting policy such a window stays blank.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", panel, "settings",
                                            webkit_web_view_get_settings(panel), "user-content-manager", ucm, nullptr));
  lock_navigation(view);
  return view;
}

void Shell::prewarm() {
  // Creating the first view starts WebKit's network process; doing it before the context
  // exists lets that start overlap the rest of the start-up.
  if (prewarmed_view_) return;
  prewarmed_ucm_ = new_content_manager();
  prewarmed_view_ = first_view(ensure_web_context(), prewarmed_ucm_);
  g_object_ref_sink(prewarmed_view_);
}


// A window that is closing (its document is writing what it still holds) is no longer open:
// it is not listed or found, so a toggle right after a hide sees the widgets as gone and a
// widget of the same note can be opened again at once.
std::vector<std::string> Shell::window_labels() {
  std::vector<std::string> out;
  for (auto& [label, w] : windows_)
    if (w->alive() && !w->closing) out.push_back(label);
  return out;
}

std::shared_ptr<NativeWindow> Shell::native_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->alive() || it->second->closing) return nullptr;
  return it->second;
}

std::vector<std::shared_ptr<NativeWindow>> Shell::native_windows() {
  std::vector<std::shared_ptr<NativeWindow>> out;
  for (auto& [label, w] : windows_)
    if (w->alive()) out.push_back(w);
  return out;
}

Status Shell::create_window(const shell::WindowOptions& requested) {
  if (exiting_) return fail("приложение завершается");
  if (requested.label.empty()) return fail("метка окна не может быть пустой");
  if (!window_label_creatable(requested.label))
    return fail("окно с меткой «" + requested.label + "» создать нельзя");
  if (native_window(requested.label)) return fail("окно с меткой «" + requested.label + "» уже существует");
  shell::WindowOptions options = requested;
  std::optional<shell::Position> at;
  if (options.x || options.y) {
    auto pos = checked_window_position(options.x.value_or(0), options.y.value_or(0));
    if (!pos) return fail(pos.error());
    if (options.x) options.x = pos->x;
    if (options.y) options.y = pos->y;
    at = *pos;
  }
  const auto area = work_area(gdk_display_get_default(), nullptr, at);
  auto size = checked_window_size(options.width, options.height, area);
  if (!size) return fail(size.error());
  options.width = size->width;
  options.height = size->height;
  if (options.min_width || options.min_height) {
    auto min = checked_minimum_size(options.min_width.value_or(0), options.min_height.value_or(0), area);
    if (!min) return fail(min.error());
    if (options.min_width) options.min_width = min->width;
    if (options.min_height) options.min_height = min->height;
  }
  if (!build_window(options)) return fail("не удалось создать окно «" + options.label + "»");
  return success();
}

std::shared_ptr<NativeWindow> Shell::build_window(const shell::WindowOptions& o) {
  WebKitWebContext* ctx = ensure_web_context();
  auto panel = native_window(context_.panel_window.label);

  WebKitUserContentManager* ucm = nullptr;
  WebKitWebView* view = nullptr;
  const bool prewarmed = !panel && prewarmed_view_;
  bool spare_loaded = false;
  const bool spare = panel && take_spare(o.url, &view, &ucm, &spare_loaded);
  if (panel) widget_made();
  if (prewarmed) {
    // The panel's view made at start, whose network process is already up.
    view = std::exchange(prewarmed_view_, nullptr);
    ucm = std::exchange(prewarmed_ucm_, nullptr);
  } else if (spare) {
    // The spare widget document, loaded ahead; it becomes this window's below.
  } else if (panel && panel->web_view()) {
    ucm = new_content_manager();
    view = related_view(panel->web_view(), ucm);
  } else {
    ucm = new_content_manager();
    view = first_view(ctx, ucm);
  }
  // A spare document has its content already and gets the boot record with its note.
  if (!spare) add_document_content(ucm, true);

  GtkWidget* win = gtk_application_window_new(app_);
  GtkWindow* window = GTK_WINDOW(win);
  // The title comes from the document: one line of valid UTF-8 of bounded length.
  gtk_window_set_title(window, window_title(o.title).c_str());
  gtk_window_set_default_size(window, static_cast<int>(o.width), static_cast<int>(o.height));
  if (o.min_width || o.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(o.min_width.value_or(0));
    hints.min_height = static_cast<int>(o.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, o.decorations);
  gtk_window_set_resizable(window, o.resizable);
  gtk_window_set_keep_above(window, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
  if (o.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (o.x && o.y) gtk_window_move(window, static_cast<int>(*o.x), static_cast<int>(*o.y));
  if (GList* icons = icon_list(context_)) {
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
  }
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
    // An app-paintable window's buffer starts with what was there before: clear it to fully
    // transparent on every frame, or old frames shine through the card's translucent parts.
    g_signal_connect(win, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_save(cr);
                       cairo_set_source_rgba(cr, 0, 0, 0, 0);
                       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                       cairo_paint(cr);
                       cairo_restore(cr);
                       return FALSE;
                     }),
                     nullptr);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // Undecorated windows get no client-side shadow from GTK on X11, and a decorated one's
  // frame belongs to the window manager: "shadow" needs no action here.
  if (!o.maximizable) {
    g_signal_connect(win, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                       if (GdkWindow* gw = gtk_widget_get_window(w))
                         gdk_window_set_functions(gw, GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
                     }),
                     nullptr);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  watch_caret_input(win, GTK_WIDGET(view));
  g_signal_connect(win, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->key_pressed();
                     return FALSE;
                   }),
                   this);
  if (prewarmed || spare) g_object_unref(view);  // the window holds it now
  gtk_widget_show(GTK_WIDGET(view));
  // The document receives the keyboard whenever its window has the focus.
  gtk_widget_grab_focus(GTK_WIDGET(view));

  auto native = std::make_shared<NativeWindow>(*this, o.label, window, view, ucm);
  native->set_keep_above_flag(o.always_on_top);
  native->set_skip_taskbar_flag(o.skip_taskbar);
  windows_[o.label] = native;

  std::string url = o.url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  if (spare) {
    native->adopt_spare("app://localhost/" + url, spare_loaded);
  } else {
    expect_document_load(view);
    webkit_web_view_load_uri(view, ("app://localhost/" + url).c_str());
  }
  if (o.label == context_.panel_window.label) {
    // The spare is kept only while the panel, where notes are put on the desktop, is on screen.
    auto changed = G_CALLBACK(+[](GtkWidget*, gpointer self) {
      auto* shell = static_cast<Shell*>(self);
      shell->quiet_for(kAfterWindowUs);
      if (!shell->spare_wanted()) shell->drop_spare();
    });
    g_signal_connect(win, "show", changed, this);
    g_signal_connect(win, "hide", changed, this);
  }
  if (o.visible) {
    // Later windows (the widgets) appear once their document is there; the panel keeps its
    // start-up path, whose view was made before anything else was running.
    if (panel)
      native->show_when_loaded();
    else
      gtk_widget_show(win);
  }
  return native;
}

// ---- the spare widget document ------------------------------------------------------------

void Shell::key_pressed() {
  last_key_us_ = g_get_monotonic_time();
  arm_spare();
}

void Shell::quiet_for(gint64 us) {
  windows_quiet_at_us_ = std::max(windows_quiet_at_us_, g_get_monotonic_time() + us);
  arm_spare();
}

void Shell::window_activity() {
  // The spare never competes with a window's own first frames.
  quiet_for(kAfterWindowUs);
}

void Shell::widget_made() {
  // Widgets made together (those restored at start, or shown again from the tray) are left to
  // settle longer: a page made in their web process makes every page there repaint, and
  // WebKit's software painting lays such a repaint of a translucent page over its previous
  // pixels, so that their glass turns a little more opaque each time.
  const gint64 now = g_get_monotonic_time();
  bool together = now - last_widget_made_us_ < kTogetherUs;
  for (auto& [label, w] : windows_)
    if (w->alive() && w->show_pending_) together = true;
  last_widget_made_us_ = now;
  quiet_for(together ? kAfterTogetherUs : kAfterWindowUs);
}

void Shell::panel_loaded() { quiet_for(kAfterPanelUs); }

std::string Shell::boot_json() {
  json boot = json::object();
  boot["theme"] = services_.prefers_dark() ? "dark" : "light";
  boot["settings"] = settings_answer(read_settings_file(services_));
  boot["trayShown"] = tray_shown_;
  return boot.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool Shell::spare_wanted() {
  if (exiting_) return false;
  auto panel = native_window(context_.panel_window.label);
  return panel && panel->web_view() && gtk_widget_get_visible(GTK_WIDGET(panel->gtk_window())) &&
         !webkit_web_view_is_loading(panel->web_view());
}

gint64 Shell::spare_due() const {
  return std::max(last_key_us_ + kSpareAfterKeyUs, windows_quiet_at_us_);
}

void Shell::arm_spare() {
  // A pending timer looks at the due time again when it fires and waits on if it moved, so a
  // key (this runs for every one) costs no more than the time stamp taken before.
  if (spare_timer_ || spare_.view || !spare_wanted()) return;
  const gint64 wait_us = std::max<gint64>(0, spare_due() - g_get_monotonic_time());
  spare_timer_ = g_timeout_add(static_cast<guint>(wait_us / 1000) + 1, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    shell->spare_timer_ = 0;
    if (g_get_monotonic_time() < shell->spare_due())
      shell->arm_spare();  // a key or a window came meanwhile
    else if (!shell->spare_.view && shell->spare_wanted())
      shell->make_spare();
    return G_SOURCE_REMOVE;
  }, this);
}

void Shell::make_spare() {
  auto panel = native_window(context_.panel_window.label);
  if (!panel || !panel->web_view()) return;
  spare_.ucm = new_content_manager();
  add_document_content(spare_.ucm, false);
  // Until it is a window's, the spare document has no window to act on: whatever it asks is
  // refused.
  g_signal_connect(spare_.ucm, "script-message-with-reply-received::shell",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     const std::string answer = Shell::message_error("документ ещё не принадлежит окну");
                     JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
                     webkit_script_message_reply_return_value(reply, value);
                     g_object_unref(value);
                     return TRUE;
                   }),
                   this);
  spare_.view = related_view(panel->web_view(), spare_.ucm);
  g_object_ref_sink(spare_.view);
  spare_.loaded = false;
  g_signal_connect(spare_.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<Shell*>(self)->spare_.loaded = true;
                   }),
                   this);
  // Its web process ended (it is the panel's: the panel reloads): this spare is of no use any
  // more; another is made once things are quiet again.
  g_signal_connect(spare_.view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     if (shell->spare_.view != view) return;
                     // Released once the signal is over, not from within it.
                     g_object_ref(view);
                     shell->drop_spare();
                     g_idle_add(+[](gpointer v) -> gboolean {
                       g_object_unref(v);
                       return G_SOURCE_REMOVE;
                     }, view);
                     shell->window_activity();
                   }),
                   this);
  expect_document_load(spare_.view);
  webkit_web_view_load_uri(spare_.view, kSpareUri);
}

void Shell::drop_spare() {
  if (spare_timer_ && !spare_wanted()) {
    g_source_remove(spare_timer_);
    spare_timer_ = 0;
  }
  if (!spare_.view) return;
  g_signal_handlers_disconnect_by_data(spare_.view, this);
  g_signal_handlers_disconnect_by_data(spare_.ucm, this);
  webkit_user_content_manager_unregister_script_message_handler(spare_.ucm, "shell");
  // The page goes with its view; the web process stays, being the panel's.
  g_object_unref(spare_.view);
  g_object_unref(spare_.ucm);
  spare_ = Spare{};
}

bool Shell::take_spare(const std::string& url, WebKitWebView** view, WebKitUserContentManager** ucm, bool* loaded) {
  std::string_view document = url;
  while (!document.empty() && document.front() == '/') document.remove_prefix(1);
  if (!spare_.view || !document.starts_with(kWidgetDocument)) return false;
  // A spare whose load was not let through yet stays the spare: giving the view the window's
  // address now would refuse that load as a navigation elsewhere, and the window would show a
  // view that never gets a document. It is a few milliseconds after the spare was made.
  if (awaiting_document_load(spare_.view)) return false;
  g_signal_handlers_disconnect_by_data(spare_.view, this);
  g_signal_handlers_disconnect_by_data(spare_.ucm, this);
  *view = spare_.view;
  *ucm = spare_.ucm;
  *loaded = spare_.loaded;
  spare_ = Spare{};
  return true;
}

void Shell::map_ready_windows() {
  // Re-entered from end_pending_show below; the outer call finishes the walk.
  if (mapping_ready_) return;
  mapping_ready_ = true;
  size_t done = 0;
  for (; done < waiting_to_show_.size(); ++done) {
    auto w = waiting_to_show_[done].lock();
    if (!w || !w->show_pending_) continue;  // gone, or shown or hidden by an explicit call
    if (!w->show_ready_) break;
    w->end_pending_show(true);
  }
  waiting_to_show_.erase(waiting_to_show_.begin(), waiting_to_show_.begin() + static_cast<std::ptrdiff_t>(done));
  mapping_ready_ = false;
}

void Shell::window_destroyed(NativeWindow& window) {
  auto it = windows_.find(window.label());
  if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
}

bool Shell::close_requested(NativeWindow& window) {
  if (assembly_.close_request && assembly_.close_request(window)) return true;
  // Any other window closes, after its document has written what it still holds.
  (void)window.close();
  return true;
}

Status Shell::emit(std::string_view event, const json& payload) {
  for (auto& w : native_windows()) w->deliver(event, payload);
  std::vector<std::function<void(const json&)>> host;
  for (auto& [id, l] : listeners_)
    if (l.first == event) host.push_back(l.second);
  for (auto& h : host) {
    try {
      h(payload);
    } catch (const std::exception& e) {
      g_warning("host listener of %.*s failed: %s", int(event.size()), event.data(), e.what());
    } catch (...) {
      g_warning("host listener of %.*s failed", int(event.size()), event.data());
    }
  }
  return success();
}

Status Shell::emit_to(std::string_view target, std::string_view event, const json& payload) {
  auto w = native_window(target);
  if (!w) return fail("окно «" + std::string(target) + "» не найдено");
  w->deliver(event, payload);
  return success();
}

shell::ListenerId Shell::listen(std::string event, std::function<void(const json&)> handler) {
  const auto id = next_listener_++;
  listeners_[id] = {std::move(event), std::move(handler)};
  return id;
}

void Shell::unlisten(shell::ListenerId id) { listeners_.erase(id); }

void Shell::broadcast_theme() {
  const json theme = services_.prefers_dark() ? "dark" : "light";
  for (auto& w : native_windows()) w->deliver("window:theme-changed", theme);
}

void Shell::activate_remote() {
  if (activate_remote_) {
    activate_remote_();
    return;
  }
  // Without a tray to decide, a second start brings the panel forward.
  if (auto panel = native_window(context_.panel_window.label)) {
    (void)panel->show();
    (void)panel->unminimize();
    (void)panel->set_focus();
  }
}

void Shell::request_exit(int status) { start_exit(status, false); }

void Shell::exit_on_signal(int status) {
  // A signal during an exit already under way makes it final.
  if (exiting_) {
    exit_forced_ = true;
    return;
  }
  start_exit(status, true);
}

void Shell::start_exit(int status, bool forced) {
  if (exiting_) return;
  exiting_ = true;
  exit_forced_ = forced;
  exit_status_ = status;
  struct Outcome {
    size_t pending;
    std::vector<std::shared_ptr<NativeWindow>> unsaved;
  };
  auto windows = native_windows();
  auto outcome = std::make_shared<Outcome>(Outcome{windows.size(), {}});
  auto decide = [this, outcome] {
    if (outcome->unsaved.empty() || exit_forced_) {
      for (auto& w : native_windows()) w->destroy_now();
      settle_storage_then_quit();
      return;
    }
    // A change that could not be stored would be lost with the program: it keeps running,
    // and the windows holding such changes come forward with their failed-save lines.
    g_message("exit put off: %zu window(s) hold a change that could not be stored", outcome->unsaved.size());
    exiting_ = false;
    exit_forced_ = false;
    exit_status_ = 0;
    for (auto& w : outcome->unsaved)
      if (w->alive()) w->bring_forward();
  };
  if (windows.empty()) {
    decide();
    return;
  }
  // Each document gets its bounded flush; all run at the same time, so the whole exit waits
  // about one second at most.
  for (auto& w : windows) {
    w->flush_document([outcome, decide, w](bool saved) {
      if (!saved) outcome->unsaved.push_back(w);
      if (--outcome->pending == 0) decide();
    });
  }
}

void Shell::settle_storage_then_quit() {
  // Web storage written just before exit (by the flushes above, or a flag set a moment before
  // the exit was asked for) reaches the network process with a round trip through the data
  // manager, but that process commits it to disk only after a short delay of its own: a widget
  // pinned half a second before the exit came back unpinned (3 exits in 9 on a loaded machine).
  // So the program ends kCommitWaitMs after the round trip; without an answer, after a second.
  // The windows are gone by then: the wait is not seen.
  struct Settle {
    GApplication* app;
    guint timer = 0;
    bool done = false;
  };
  if (!web_context_) {
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  auto* settle = new Settle{G_APPLICATION(app_)};
  settle->timer = g_timeout_add(1000, +[](gpointer data) -> gboolean {
    auto* s = static_cast<Settle*>(data);
    s->timer = 0;
    if (!s->done) {
      s->done = true;
      g_application_quit(s->app);
    }
    return G_SOURCE_REMOVE;
  }, settle);
  WebKitWebsiteDataManager* dm = webkit_web_context_get_website_data_manager(web_context_);
  webkit_website_data_manager_fetch(
      dm, WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Settle*>(data);
        GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        if (s->timer) g_source_remove(s->timer);
        g_timeout_add(kCommitWaitMs, +[](gpointer d) -> gboolean {
          auto* s = static_cast<Settle*>(d);
          if (!s->done) {
            s->done = true;
            g_application_quit(s->app);
          }
          delete s;
          return G_SOURCE_REMOVE;
        }, s);
      },
      settle);
}

void Shell::start(ApplicationContext context, Assembly assembly) {
  context_ = std::move(context);
  assembly_ = std::move(assembly);
  services_.on_theme_changed([this] { broadcast_theme(); });

  const auto& cfg = context_.panel_window;
  shell::WindowOptions panel;
  panel.label = cfg.label;
  panel.url = cfg.url;
  panel.title = cfg.title;
  panel.width = cfg.width;
  panel.height = cfg.height;
  panel.min_width = cfg.min_width;
  panel.min_height = cfg.min_height;
  panel.decorations = cfg.decorations;
  panel.resizable = cfg.resizable;
  panel.centered = cfg.centered;
  panel.visible = cfg.visible;
  build_window(panel);

  install_desktop_rules(*this);
  for (auto& hook : startup_hooks()) hook(*this);

  auto status = assembly_.setup ? assembly_.setup(*this) : success();
  if (!status) {
    std::fprintf(stderr, "листорик: running the application failed: %s\n", status.error().c_str());
    exit_status_ = 101;
    for (auto& w : native_windows()) w->destroy_now();
    g_application_quit(G_APPLICATION(app_));
  }
}

// ---- process entry ------------------------------------------------------------------------

namespace {
constexpr int kTrimThreshold = 1 << 20;
}  // namespace

void prepare_environment() {
  // WebKit's memory-pressure monitor wakes every process of it every 1–5 s to read /proc,
  // which an idle notes program does not need; the processes it starts inherit this. A value
  // the user set is kept.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  // The C allocator gives the top of its heap back once 1 MiB of it is free. By default each
  // large block freed raises that limit to twice its size, so one passing buffer of a few MiB
  // (decoding, painting) left the web process holding 5-6 MiB it no longer used. The processes
  // WebKit starts read this at their start; a tuning the user set is kept.
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  const std::string tunable = "glibc.malloc.trim_threshold=" + std::to_string(kTrimThreshold);
  g_setenv("GLIBC_TUNABLES", tunable.c_str(), FALSE);
  // JavaScriptCore's top tier compiles the few functions a notes program runs long enough (the
  // backdrop's gradients, at a first start) with a compiler of its own, whose code and data then
  // stay in the web process: about 2 MiB of it at rest. The tiers below it keep a search of
  // 10 000 notes as quick. A value the user set is kept.
  g_setenv("JSC_useFTLJIT", "false", FALSE);
}

Prepared prepare() {
  gdk_set_allowed_backends("x11,*");
  g_set_prgname("ru.listorik.app");
  g_set_application_name("Листорик");
  (void)fonts_css();  // starts working out the font stacks beside the rest of the start
  g_app = gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(g_app), nullptr, &error)) {
    // Without a session bus there is no single-instance guard; the program still runs.
    g_warning("single-instance registration failed: %s", error ? error->message : "?");
    g_clear_error(&error);
  }
  // Both halves of WM_CLASS are the application id, which the desktop entry names as its
  // StartupWMClass: docks and task switchers then match the windows to the launcher and icon.
  // Set after registration: the toolkit's start (run by it) resets the class from the program
  // name with a capital first letter.
  gdk_set_program_class("ru.listorik.app");
  Prepared prepared;
  if (g_application_get_is_remote(G_APPLICATION(g_app))) {
    g_application_activate(G_APPLICATION(g_app));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(g_app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    prepared.is_remote = true;
    // Left alive on purpose: the process exits right away, and disposing of a registered
    // application outside g_application_run only earns a warning.
    return prepared;
  }
  // Views painting in software have no use for WebKit's DMA-BUF renderer, yet with it on this
  // process still brings up a GL context of Mesa's software rasteriser for it: about 5 MiB and
  // 20-40 ms of the start. Decided here, before WebKit starts and before the processes it starts
  // inherit the environment; a value the user set is kept.
  if (!rendering_decision().hardware) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_prepared = std::make_unique<Shell>(g_app);
  g_prepared->prewarm();
  return prepared;
}

Result<int> run(ApplicationContext context, Assembly assembly) {
  if (!g_app || !g_prepared) return fail("the application was not prepared");
  Shell& shell = *g_prepared;
  struct Start {
    Shell* shell;
    ApplicationContext context;
    Assembly assembly;
  };
  Start start{&shell, std::move(context), std::move(assembly)};
  g_signal_connect(g_app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* s = static_cast<Start*>(data);
                     if (s->shell->started_once()) {
                       s->shell->activate_remote();
                       return;
                     }
                     s->shell->mark_started();
                     s->shell->start(std::move(s->context), std::move(s->assembly));
                   }),
                   &start);
  // A session ending or `kill` gets the same orderly exit as the tray's "quit", except that
  // it does not wait for a disk that refuses the last save.
  auto on_signal = +[](gpointer) -> gboolean {
    if (Shell* s = Shell::instance()) s->exit_on_signal(0);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, nullptr);
  g_unix_signal_add(SIGINT, on_signal, nullptr);
  g_unix_signal_add(SIGHUP, on_signal, nullptr);

  g_application_hold(G_APPLICATION(g_app));
  g_application_run(G_APPLICATION(g_app), 0, nullptr);
  const int status = shell.exit_status();
  g_prepared.reset();
  g_object_unref(g_app);
  g_app = nullptr;
  return status;
}

}  // namespace listorik::gtk
