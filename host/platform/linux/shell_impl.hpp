// Internals of the GTK3 + WebKitGTK window shell, shared by the backend's files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/assembly.hpp"
#include "core/application_context.hpp"
#include "platform/linux/posix_files.hpp"
#include "shell/shell.hpp"

namespace listorik::gtk {

using shell::json;

class Shell;

// Desktop facilities: folders, wallpaper, start at login, colour-scheme preference.
class LinuxServices final : public shell::Services {
 public:
  LinuxServices();
  ~LinuxServices() override;

  std::optional<std::filesystem::path> user_config_dir() override;
  shell::Files& files() override { return files_; }
  Result<std::string> wallpaper_path() override;
  std::optional<shell::EncodedImage> glass_image(const std::string& path) override;
  Status enable_autostart() override;
  Status disable_autostart() override;
  Result<bool> autostart_enabled() override;

  bool prefers_dark();
  // Called on the main thread whenever the preference may have changed.
  void on_theme_changed(std::function<void()> handler) { theme_handler_ = std::move(handler); }

 private:
  posix::PosixFiles files_;
  // The last glass image and what it was made from: every widget asks for it, and the picture
  // seldom changes.
  struct GlassCache {
    std::string key;
    shell::EncodedImage image;
  };
  std::optional<GlassCache> glass_cache_;
  GSettings* interface_settings_ = nullptr;  // org.gnome.desktop.interface, if installed
  bool has_color_scheme_ = false;
  std::function<void()> theme_handler_;
  static void notify_theme(gpointer self);
};

// One top-level window with its web view and its own user content manager, so that a
// message on the bridge is always known to come from this window's document.
class NativeWindow final : public shell::Window, public std::enable_shared_from_this<NativeWindow> {
 public:
  NativeWindow(Shell& shell, std::string label, GtkWindow* window, WebKitWebView* view,
               WebKitUserContentManager* ucm);
  ~NativeWindow() override;

  const std::string& label() const override { return label_; }
  bool alive() const override { return window_ != nullptr; }
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status minimize() override;
  Status set_focus() override;
  Status close() override;
  Result<double> scale_factor() override;
  Result<shell::Position> outer_position() override;
  Result<shell::Size> inner_size() override;
  Result<shell::Rect> frame_rect() override;
  Status set_size(double width, double height) override;
  Status set_position(double x, double y) override;
  Status set_always_on_top(bool value) override;
  Status start_dragging() override;
  // The window manager's resize from one edge or corner ("n", "ne", "e", "se", "s", "sw",
  // "w", "nw"), with the pressed primary button, as a frame's border would start it.
  Status start_resize_dragging(std::string_view edge);
  Result<std::string> theme() override;
  Result<std::optional<shell::MonitorInfo>> current_monitor() override;
  Status set_shape(const shell::Region& region) override;
  std::string document_origin() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool keep_above() const { return keep_above_; }
  bool skip_taskbar() const { return skip_taskbar_; }
  void set_keep_above_flag(bool v) { keep_above_ = v; }
  void set_skip_taskbar_flag(bool v) { skip_taskbar_ = v; }

  std::set<std::string> subscriptions;
  bool closing = false;

  // Lets the document write what it still holds (bounded), then calls `done` on the main
  // thread with false only when the document answered that a change could not be stored.
  // A document that does not answer in time, or cannot run the flush at all (its web process
  // is gone), counts as done: nothing the host can wait for would keep its text.
  void flush_document(std::function<void(bool saved)> done);
  // Shows the window (unminimized, raised, focused): it holds a change that was not stored.
  void bring_forward();
  // Evaluates the event dispatcher in this window's document if it listens to `event`.
  void deliver(std::string_view event, const json& payload);
  void destroy_now();
  void forget_native();  // the GTK window is gone
  // Maps the window once its document has finished loading (or failed, or a bounded time has
  // passed). An explicit show or hide before then takes over.
  void show_when_loaded();
  // The window's view is the shell's spare widget document: once that has loaded, it is told
  // to become the document at `uri` (its note), and the window is shown when it has.
  void adopt_spare(std::string uri, bool loaded);

 private:
  Shell& shell_;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  WebKitUserContentManager* ucm_;
  bool keep_above_ = false;
  bool skip_taskbar_ = false;
  shell::Position last_position_{-1000000, -1000000};
  shell::Size last_size_{-1, -1};
  bool show_pending_ = false;
  bool show_ready_ = false;  // its document has loaded (or the fallback time is up)
  guint show_timer_ = 0;
  // The address the spare document in this window is still to become; empty otherwise.
  std::string adopting_;
  void end_pending_show(bool map);
  void ready_to_show();
  void hand_note_to_spare();
  void load_own_document();

  friend class Shell;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
};

class Shell final : public shell::Application {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell() override;

  static Shell* instance();

  // shell::Application
  const ApplicationContext& context() const override { return context_; }
  shell::Services& services() override { return services_; }
  std::shared_ptr<shell::Window> find_window(std::string_view label) override { return native_window(label); }
  std::vector<std::string> window_labels() override;
  Status create_window(const shell::WindowOptions& options) override;
  Status emit(std::string_view event, const json& payload) override;
  Status emit_to(std::string_view target, std::string_view event, const json& payload) override;
  shell::ListenerId listen(std::string event, std::function<void(const json&)> handler) override;
  void unlisten(shell::ListenerId id) override;
  // "Выход": every document flushes; when one of them could not store a change the exit is
  // put off and its window brought forward, else the program ends with `status`.
  void request_exit(int status) override;
  // The session is ending (a signal): the same flush, then the program ends whatever it answered.
  void exit_on_signal(int status);
  void set_activate_remote_handler(std::function<void()> handler) override {
    activate_remote_ = std::move(handler);
  }

  std::shared_ptr<NativeWindow> native_window(std::string_view label);
  std::vector<std::shared_ptr<NativeWindow>> native_windows();
  LinuxServices& linux_services() { return services_; }
  GtkApplication* gtk_app() const { return app_; }
  // Maps the windows waiting for their documents in the order they were created, each once it
  // and every window made before it are ready.
  void map_ready_windows();
  int exit_status() const { return exit_status_; }
  // Whether a tray host shows the tray item; the documents ask it with "app.tray_shown".
  bool tray_shown() const { return tray_shown_; }
  void set_tray_shown(bool shown) { tray_shown_ = shown; }

  void start(ApplicationContext context, Assembly assembly);
  bool started_once() const { return started_; }
  void mark_started() { started_ = true; }
  void activate_remote();
  void window_destroyed(NativeWindow& window);
  bool close_requested(NativeWindow& window);
  // Handles one bridge message from `window`'s document; the reply is a JSON text.
  std::string handle_message(NativeWindow& window, std::string_view text);
  // The reply to a message that was refused before it was read.
  static std::string message_error(const std::string& text);

  // Code that runs once the panel exists (the test build's automation channel uses it).
  static void add_startup_hook(std::function<void(Shell&)> hook);

 private:
  GtkApplication* app_;
  ApplicationContext context_;
  Assembly assembly_;
  LinuxServices services_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::shared_ptr<NativeWindow>, std::less<>> windows_;
  std::map<shell::ListenerId, std::pair<std::string, std::function<void(const json&)>>> listeners_;
  shell::ListenerId next_listener_ = 1;
  std::function<void()> activate_remote_;
  bool started_ = false;
  bool exiting_ = false;
  bool exit_forced_ = false;  // ends even if a document could not store a change
  int exit_status_ = 0;
  bool tray_shown_ = true;

  WebKitWebContext* ensure_web_context();
  std::shared_ptr<NativeWindow> build_window(const shell::WindowOptions& options);
  Result<json> run_operation(NativeWindow& caller, const std::string& op, const json& request);
  void broadcast_theme();
  void start_exit(int status, bool forced);
  void settle_storage_then_quit();
  WebKitUserContentManager* new_content_manager();
  WebKitWebView* first_view(WebKitWebContext* ctx, WebKitUserContentManager* ucm);
  WebKitWebView* related_view(WebKitWebView* panel, WebKitUserContentManager* ucm);

  // ---- the spare widget document
  // While the panel is on screen the shell keeps one widget document loaded ahead in a view of
  // the panel's web process, with no window and no note yet; the next widget window takes it
  // instead of making a page and loading its document after the click. It is made only when
  // the program has been quiet for a while (see spare_due), since making it keeps the web
  // process busy for about a tenth of a second.
  struct Spare {
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* ucm = nullptr;
    bool loaded = false;
  };
  Spare spare_;
  guint spare_timer_ = 0;
  gint64 last_key_us_ = 0;
  gint64 windows_quiet_at_us_ = 0;
  gint64 last_widget_made_us_ = 0;
  void quiet_for(gint64 us);
  void widget_made();
  bool spare_wanted();
  gint64 spare_due() const;
  void arm_spare();
  void make_spare();
  void drop_spare();
  // Takes the spare for a widget window of document `url`; false when there is none to take.
  bool take_spare(const std::string& url, WebKitWebView** view, WebKitUserContentManager** ucm, bool* loaded);

 public:
  // A key was pressed in a window of the program.
  void key_pressed();
  // A window was made, shown or loaded its document: the spare waits until that has settled.
  void window_activity();
  // The panel's document has loaded (it now reads and lists every note).
  void panel_loaded();
  // Whether the spare document exists, and whether it has loaded (for the test build's checks).
  bool spare_made() const { return spare_.view != nullptr; }
  bool spare_loaded() const { return spare_.view != nullptr && spare_.loaded; }
  // What a document needs for its first frame: the system's light or dark choice, the stored
  // settings and whether a tray shows the item, as a JSON text (see ui/common/boot.ts).
  std::string boot_json();
  // What the host puts into every document: the installed font stacks and, with `boot`, the
  // boot record (theme, settings, tray) as of now, replacing an older one.
  void add_document_content(WebKitUserContentManager* ucm, bool boot);

 public:
  void prewarm();

 private:
  friend class NativeWindow;
  std::vector<std::weak_ptr<NativeWindow>> waiting_to_show_;
  bool mapping_ready_ = false;
  WebKitWebView* prewarmed_view_ = nullptr;
  WebKitUserContentManager* prewarmed_ucm_ = nullptr;
};

// The work area (logical px) of the monitor showing `window`, or else the one at `point`, or
// else the primary one; nothing when the display has no monitor.
std::optional<shell::Rect> work_area(GdkDisplay* display, GdkWindow* window,
                                     std::optional<shell::Position> point = std::nullopt);

// The custom scheme: app://localhost/… served from the asset table.
void register_app_scheme(WebKitWebContext* context, const ApplicationContext* app_context);

// Restarts the caret's blinking on input in `window` (keys, focus) or `view` (pointer) and
// stops it after the desktop's blink timeout.
void watch_caret_input(GtkWidget* window, GtkWidget* view);

// The per-view security rules: navigation lock and no page-made windows.
void lock_navigation(WebKitWebView* view);
// The next load the shell starts in this view is its document (see lock_navigation).
void expect_document_load(WebKitWebView* view);
// Whether that load has not been let through yet: its address is not settled before then.
bool awaiting_document_load(WebKitWebView* view);
// The view's document is from now on the one at `uri` (a spare document became it in place).
void set_document(WebKitWebView* view, const std::string& uri);
// Loads the view's own document again (after its web process ended): a reload, or a load of
// the document's address where the view shows another one (a spare that was never handed
// its note).
void reload_document(WebKitWebView* view);

}  // namespace listorik::gtk
