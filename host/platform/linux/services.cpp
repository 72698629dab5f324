// Desktop facilities behind the host commands: folders, the wallpaper setting, the XDG
// autostart entry and the colour-scheme preference with change notification.
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/glass_image.hpp"
#include "core/json_util.hpp"
#include "core/program.hpp"
#include "core/wallpaper.hpp"
#include "core/wallpaper_sources.hpp"
#include "core/settings.hpp"
#include "platform/linux/shell_impl.hpp"

namespace listorik::gtk {
namespace {

// Returns null for a schema that is not installed, where g_settings_new would end the program.
// TRUE searches the parent sources too, such as the system-wide directories. The caller owns the
// reference and must unref it.
GSettingsSchema* lookup_schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

// Enabling, disabling and asking all build the path here, so they act on the same file.
std::string autostart_file() {
  return std::string(g_get_user_config_dir()) + "/autostart/" + std::string(kApplicationId) + ".desktop";
}

// Exec= quoting of the desktop-entry specification: the path in double quotes with `"`,
// `` ` ``, `$` and `\` escaped, and `%` doubled (field codes). GKeyFile then adds the
// string-level escaping of backslashes.
std::string quote_exec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // The backslash goes in before the character it escapes, while a percent sign is escaped by a
    // second one: /opt/a$b/50% comes out as "/opt/a\$b/50%%", quotes included.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// The executable the autostart entry runs: the installed path when this is the installed
// program, never the kernel's "… (deleted)" name of a file an upgrade has replaced.
Result<std::string> autostart_target() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return fail(os_error_text(errno));
  // readlink does not end the text with a zero byte, so the length must come from n.
  const std::string running(buf, static_cast<size_t>(n));
  struct stat self{}, installed{};
  // Files are compared by device and inode, not by name, since the name of a replaced program no
  // longer matches its path. Going through /proc/self/exe reaches the running file even after its
  // name was taken by a new one. If either stat fails, the two count as different.
  const bool same = ::stat("/proc/self/exe", &self) == 0 &&
                    ::stat(std::string(kInstalledExecutable).c_str(), &installed) == 0 &&
                    self.st_dev == installed.st_dev && self.st_ino == installed.st_ino;
  return autostart_executable(running, kInstalledExecutable, same);
}

}  // namespace

// Listens to the desktop's settings and to GTK's own, because prefers_dark draws on both. Each
// handler holds this object as a bare pointer, so the destructor has to disconnect them all.
LinuxServices::LinuxServices() {
  if (GSettingsSchema* schema = lookup_schema("org.gnome.desktop.interface")) {
    // Reading a key the schema lacks ends the program, and older desktops have no color-scheme
    // key; prefers_dark tests this flag before it reads.
    has_color_scheme_ = g_settings_schema_has_key(schema, "color-scheme");
    interface_settings_ = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    // The swapped form passes this object as the first argument, which is why notify_theme needs
    // no other parameter.
    g_signal_connect_swapped(interface_settings_, "changed::color-scheme", G_CALLBACK(&LinuxServices::notify_theme), this);
    g_signal_connect_swapped(interface_settings_, "changed::gtk-theme", G_CALLBACK(&LinuxServices::notify_theme), this);
  }
  if (GtkSettings* gtk = gtk_settings_get_default()) {
    g_signal_connect_swapped(gtk, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(&LinuxServices::notify_theme), this);
    g_signal_connect_swapped(gtk, "notify::gtk-theme-name", G_CALLBACK(&LinuxServices::notify_theme), this);
  }
}

LinuxServices::~LinuxServices() {
  // GTK owns its settings object, which can outlive this one; a handler left behind would call
  // into freed memory.
  if (GtkSettings* gtk = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(gtk, this);
  if (interface_settings_) {
    g_signal_handlers_disconnect_by_data(interface_settings_, this);
    g_object_unref(interface_settings_);
  }
}

// Carries no value: the receiver has to ask prefers_dark again. One switch of theme can change
// several watched settings, so the handler may run more than once for it.
void LinuxServices::notify_theme(gpointer self) {
  auto* s = static_cast<LinuxServices*>(self);
  if (s->theme_handler_) s->theme_handler_();
}

// An explicit color-scheme wins over the GTK theme: "prefer-light" with the theme Adwaita-dark
// gives false, while "default" with the same theme gives true.
bool LinuxServices::prefers_dark() {
  if (interface_settings_ && has_color_scheme_) {
    gchar* scheme = g_settings_get_string(interface_settings_, "color-scheme");
    const bool dark = g_strcmp0(scheme, "prefer-dark") == 0;
    const bool light = g_strcmp0(scheme, "prefer-light") == 0;
    g_free(scheme);
    if (dark) return true;
    if (light) return false;
    // "default": fall through to the theme itself.
  }
  GtkSettings* gtk = gtk_settings_get_default();
  if (!gtk) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  // The suffix test is case-sensitive, hence the two spellings. The name must be read before it is
  // freed on the next line.
  const bool dark = prefer_dark || (theme_name && (g_str_has_suffix(theme_name, "-dark") || g_str_has_suffix(theme_name, "-Dark")));
  g_free(theme_name);
  return dark;
}

std::optional<std::filesystem::path> LinuxServices::user_config_dir() {
  const char* dir = g_get_user_config_dir();
  // An empty directory counts as none, so that no caller builds a path relative to the current
  // folder from it.
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

// Only supplies the means of looking: a settings reader, a file reader, a directory lister, the
// folder and the time. The choice among wallpapers is left to find_wallpaper_path.
Result<std::string> LinuxServices::wallpaper_path() {
  WallpaperSources sources;
  sources.setting = [](std::string_view schema_id, std::string_view key) -> std::optional<std::string> {
    GSettingsSchema* schema = lookup_schema(std::string(schema_id).c_str());
    if (!schema) return std::nullopt;
    const std::string k(key);
    std::optional<std::string> out;
    // Both the key and its type are checked first, because GSettings treats a missing key or a
    // wrong type as a programming error. An empty result means there is no such string setting; an
    // empty string means it is there but blank.
    if (g_settings_schema_has_key(schema, k.c_str())) {
      GSettingsSchemaKey* sk = g_settings_schema_get_key(schema, k.c_str());
      const bool is_string = g_variant_type_equal(g_settings_schema_key_get_value_type(sk), G_VARIANT_TYPE_STRING);
      g_settings_schema_key_unref(sk);
      if (is_string) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, k.c_str());
        out = value ? value : "";
        g_free(value);
        g_object_unref(settings);
      }
    }
    g_settings_schema_unref(schema);
    return out;
  };
  sources.read_text = [](const std::string& path) -> std::optional<std::string> {
    // Configuration and slideshow files are small; anything far larger is not one of them.
    constexpr gsize kMaxText = 4 * 1024 * 1024;
    GStatBuf st;
    // The regular-file test also keeps a pipe or device from being opened, where the read could
    // wait forever.
    if (g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<gsize>(st.st_size) > kMaxText)
      return std::nullopt;
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
    std::string out(text, length);
    g_free(text);
    return out;
  };
  sources.list_dir = [](const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. The names are bare, without the folder,
    // and come in no set order.
    if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
      while (const gchar* name = g_dir_read_name(d)) names.emplace_back(name);
      g_dir_close(d);
    }
    return names;
  };
  sources.config_dir = g_get_user_config_dir();
  sources.now = g_get_real_time() / G_USEC_PER_SEC;
  // Which desktop is running decides where its wallpaper setting lives.
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  return find_wallpaper_path(desktop_kind(desktop ? desktop : ""), sources);
}

// Scales the picture to cover the target, crops it, blurs it and encodes it. A failure at any step
// gives an empty result and leaves the cache as it was, so the next call tries again.
std::optional<shell::EncodedImage> LinuxServices::glass_image(const std::string& path) {
  // The largest monitor, in layout pixels as the glass lays the picture out: a widget may sit
  // on any monitor, and the same image serves them all.
  int width = 1920, height = 1080;
  if (GdkDisplay* display = gdk_display_get_default()) {
    long best = 0;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle g;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
      // Compared by area, the first of equals staying: 2560×1440 (3,686,400) beats 1920×1200
      // (2,304,000). The defaults above remain when there is no display or monitor.
      if (long(g.width) * g.height > best) {
        best = long(g.width) * g.height;
        width = g.width;
        height = g.height;
      }
    }
  }
  GStatBuf st;
  if (g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Size and modification time are in the key so that a picture overwritten under the same name is
  // made anew; the monitor's dimensions are there because the target depends on them.
  const std::string key = path + '\n' + std::to_string(st.st_size) + '\n' + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + '\n' +
                          std::to_string(width) + 'x' + std::to_string(height);
  if (glass_cache_ && glass_cache_->key == key) return glass_cache_->image;

  const GlassTarget target = glass_target(width, height);
  int picture_width = 0, picture_height = 0;
  // Reads just enough of the file to learn its dimensions, without decoding the picture.
  if (!gdk_pixbuf_get_file_info(path.c_str(), &picture_width, &picture_height) || picture_width <= 0 ||
      picture_height <= 0)
    return std::nullopt;
  const CoverScale cover = cover_scale(picture_width, picture_height, target.width, target.height);
  GError* error = nullptr;
  // Scaled while decoding (a JPEG decoder skips most of the work), so the photograph never
  // sits in memory at full size.
  GdkPixbuf* scaled = gdk_pixbuf_new_from_file_at_scale(path.c_str(), cover.width, cover.height, FALSE, &error);
  if (!scaled) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // The new buffer's pixels are uninitialised, so the crop copied below has to fill all of it. The
  // alpha setting follows the source, because copying from a picture with alpha into one without
  // is refused.
  GdkPixbuf* cropped = gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(scaled), 8, target.width, target.height);
  if (!cropped) {
    g_object_unref(scaled);
    return std::nullopt;
  }
  gdk_pixbuf_copy_area(scaled, cover.crop.x, cover.crop.y, cover.crop.width, cover.crop.height, cropped, 0, 0);
  g_object_unref(scaled);
  const int channels = gdk_pixbuf_get_n_channels(cropped);
  const int stride = gdk_pixbuf_get_rowstride(cropped);
  guint length = 0;
  // The length is asked for, not computed as stride times height, since the last row may lack its
  // padding: an RGB picture 3 wide and 2 high with stride 12 has 12 + 9 = 21 bytes, not 24.
  guchar* pixels = gdk_pixbuf_get_pixels_with_length(cropped, &length);
  blur_pixels(std::span<std::uint8_t>(pixels, length), target.width, target.height, channels, stride, target.sigma);
  const bool alpha = gdk_pixbuf_get_has_alpha(cropped);
  gchar* buffer = nullptr;
  gsize size = 0;
  // JPEG cannot hold transparency, so a picture with alpha goes out as PNG. The quality option
  // belongs to the JPEG writer alone.
  const bool ok = alpha ? gdk_pixbuf_save_to_buffer(cropped, &buffer, &size, "png", &error, nullptr)
                        : gdk_pixbuf_save_to_buffer(cropped, &buffer, &size, "jpeg", &error, "quality", "90", nullptr);
  g_object_unref(cropped);
  if (!ok) {
    g_clear_error(&error);
    return std::nullopt;
  }
  shell::EncodedImage image{alpha ? "image/png" : "image/jpeg", std::vector<std::uint8_t>(buffer, buffer + size)};
  g_free(buffer);
  // Holds one picture: a new key replaces the previous entry.
  glass_cache_ = GlassCache{key, image};
  return image;
}

// Writes the entry from an empty key file, so a Hidden or disabling line in an earlier one does
// not survive. The target is worked out first: if that fails, the disk is untouched.
Status LinuxServices::enable_autostart() {
  auto exe = autostart_target();
  if (!exe) return fail(exe.error());
  const std::string file = autostart_file();
  gchar* dir = g_path_get_dirname(file.c_str());
  const int rc = g_mkdir_with_parents(dir, 0700);
  // Saved at once, because g_free or a later call may change errno.
  const int err = errno;
  g_free(dir);
  if (rc != 0) return fail(os_error_text(err));
  GKeyFile* kf = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_NAME, "Листорик");
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_EXEC, quote_exec(*exe).c_str());
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_ICON, std::string(kApplicationId).c_str());
  g_key_file_set_boolean(kf, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_boolean(kf, group, "X-GNOME-Autostart-enabled", TRUE);
  GError* error = nullptr;
  const gboolean ok = g_key_file_save_to_file(kf, file.c_str(), &error);
  g_key_file_free(kf);
  if (!ok) {
    std::string text = error ? error->message : "не удалось записать файл автозапуска";
    g_clear_error(&error);
    return fail(text);
  }
  return success();
}

Status LinuxServices::disable_autostart() {
  const std::string file = autostart_file();
  // A file that is already gone counts as success, so turning autostart off twice is fine.
  if (g_remove(file.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  return success();
}

// A missing file means off, but one that cannot be read or parsed is an error, so the caller can
// tell the two apart.
Result<bool> LinuxServices::autostart_enabled() {
  const std::string file = autostart_file();
  if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return false;
  GKeyFile* kf = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, &error)) {
    std::string text = error ? error->message : "не удалось прочитать файл автозапуска";
    g_clear_error(&error);
    g_key_file_free(kf);
    return fail(text);
  }
  auto flag = [&](const char* key, bool fallback) {
    GError* e = nullptr;
    const gboolean v = g_key_file_get_boolean(kf, G_KEY_FILE_DESKTOP_GROUP, key, &e);
    // The error decides, not the value: g_key_file_get_boolean returns FALSE both for a stored
    // false and for a key that is absent or malformed.
    if (e) {
      g_error_free(e);
      return fallback;
    }
    return static_cast<bool>(v);
  };
  // An entry with neither key is on. Hidden=true turns it off whatever the other key says.
  const bool enabled = !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
  g_key_file_free(kf);
  return enabled;
}

}  // namespace listorik::gtk
