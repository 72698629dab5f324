// The "desktop_wallpaper" answer: the wallpaper file as a data URL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace listorik {
namespace shell {
class Services;
}

// "image/png" when the lower-cased path ends with ".png", "image/jpeg" otherwise.
std::string wallpaper_media_type(std::string_view path);
// RFC 4648 base64, standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Reads the file at `path` and builds the data URL; "<path>: <io error>" on failure.
Result<std::string> wallpaper_data_url(std::string_view path);
// Files larger than this are scaled to the screen before they are encoded: every widget
// carries the answer, and a 30 MB photograph would make each of them slow and heavy.
inline constexpr std::uintmax_t kWallpaperFitThreshold = 8u * 1024 * 1024;
// The whole command: asks the desktop for the path, then wallpaper_data_url (or the scaled
// image for a file above the threshold).
Result<std::string> desktop_wallpaper(shell::Services& services);

}  // namespace listorik
