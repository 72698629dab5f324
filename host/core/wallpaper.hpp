// The "desktop_wallpaper" answer: the wallpaper as the widgets' glass shows it (small and
// already blurred, see glass_image.hpp), as a data URL.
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

// RFC 4648 base64, standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// The whole command: asks the desktop for the path, checks the file can be read ("<path>: <io
// error>" when not), and answers the glass image the platform makes of it ("<path>: не удалось
// прочитать изображение" when it cannot be decoded).
Result<std::string> desktop_wallpaper(shell::Services& services);

}  // namespace listorik
