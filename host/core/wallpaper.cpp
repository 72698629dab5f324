// The wallpaper for the widgets' glass as a data URL, RFC 4648 base64.
#include "core/wallpaper.hpp"

#include <cerrno>
#include <cstdio>

#include "core/json_util.hpp"
#include "shell/shell.hpp"

namespace listorik {

// Turns the desktop's wallpaper into a "data:" URL that a page can show directly. The services
// give a path, a one-byte read proves the file readable, the services make the glass image from
// it, and its bytes are encoded as base64 behind its media type. Each step returns its own error
// at once, so a later step can rely on the earlier ones having succeeded.
std::string base64_encode(std::span<const std::uint8_t> in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const size_t rest = in.size() - i; rest > 0) {
    // The missing bytes count as zero bits: the single byte 0x4D gives 0x4D0000, hence indexes 19
    // and 16, and the output "TQ==".
    const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// The file opens and its first byte reads; a directory opens fine and fails here with EISDIR.
Status readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(path + ": " + os_error_text(errno));
  std::uint8_t byte;
  // A zero count alone may just mean an empty file, which passes here; ferror tells a real read
  // error apart.
  const bool failed = std::fread(&byte, 1, 1, f) == 0 && std::ferror(f);
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (failed) return fail(path + ": " + os_error_text(err ? err : EIO));
  return success();
}

}  // namespace

Result<std::string> desktop_wallpaper(shell::Services& services) {
  auto path = services.wallpaper_path();
  if (!path) return fail(path.error());
  if (path->empty()) return fail("обои не заданы");
  if (auto ok = readable(*path); !ok) return fail(ok.error());
  auto image = services.glass_image(*path);
  if (!image) return fail(*path + ": не удалось прочитать изображение");
  return "data:" + image->media_type + ";base64," + base64_encode(image->bytes);
}

}  // namespace listorik
