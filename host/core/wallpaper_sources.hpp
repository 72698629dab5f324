// Where each Linux desktop keeps its wallpaper, as plain rules over what the desktop offers:
// GSettings values, a few small files, and the clock. The platform supplies the accessors;
// the rules stay testable against fixture texts without any desktop running.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace listorik {

enum class DesktopKind { Gnome, Cinnamon, Mate, Xfce, Plasma };

// From XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME" or "X-Cinnamon";
// the first name that is known decides. Anything else reads GNOME's keys.
DesktopKind desktop_kind(std::string_view xdg_current_desktop);

struct WallpaperSources {
  // The string value of a GSettings key; nullopt when the schema or the key is not installed.
  std::function<std::optional<std::string>(std::string_view schema, std::string_view key)> setting;
  // A small text file (configuration, slideshow); nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_text;
  // The names of the entries of a folder; empty when it cannot be listed.
  std::function<std::vector<std::string>(const std::string& dir)> list_dir;
  std::string config_dir;  // the user's configuration folder (~/.config)
  std::int64_t now = 0;    // seconds since the Unix epoch, for slideshows
};

// The wallpaper file of the running desktop: a path, "" when the desktop shows a plain colour,
// or an error when the desktop could not be asked. A desktop whose own settings hold no
// picture falls back to GNOME's keys.
Result<std::string> find_wallpaper_path(DesktopKind desktop, const WallpaperSources& sources);

// ---- the readers, each over one text ---------------------------------------------------

// A "file://" URI to a local path (percent-decoded); a plain absolute path as it is; nullopt
// for anything else (remote URIs, relative paths).
std::optional<std::string> local_path_from_uri(std::string_view uri_or_path);

// A GNOME background slideshow (XML): the static image shown at `now`, or during a
// transition the image it starts from; the first static image when the start time is missing
// or in the future. nullopt when the text holds no image.
std::optional<std::string> slideshow_image(std::string_view xml, std::int64_t now);

// XFCE's xfce4-desktop channel (xfconf's XML file): the last-image of workspace 0 of the first
// monitor of screen 0 that has one; "" when that workspace's image-style is 0 (none).
std::optional<std::string> xfce_wallpaper(std::string_view channel_xml);

// Plasma's plasma-org.kde.plasma.desktop-appletsrc: the Image of the wallpaper plugin of the
// first desktop containment (panels excluded), as written (a URI or a path).
std::optional<std::string> plasma_wallpaper(std::string_view appletsrc);

// A Plasma wallpaper package's contents/images holds one file per resolution ("1920x1080.png");
// the largest one.
std::optional<std::string> largest_package_image(const std::vector<std::string>& names);

}  // namespace listorik
