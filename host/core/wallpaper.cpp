// Wallpaper as a data URL: media type from the path alone, RFC 4648 base64.
#include "core/wallpaper.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/json_util.hpp"
#include "shell/shell.hpp"

namespace listorik {

std::string wallpaper_media_type(std::string_view path) {
  // Only the last four characters matter, and no non-ASCII character lower-cases to one of
  // ".png", so an ASCII lower-casing of the tail equals the full Unicode one here.
  if (path.size() < 4) return "image/jpeg";
  std::string tail(path.substr(path.size() - 4));
  for (auto& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".png" ? "image/png" : "image/jpeg";
}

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
    const std::uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> wallpaper_data_url(std::string_view path) {
  const std::string p(path);
  auto io_error = [&](int err) { return fail(p + ": " + os_error_text(err)); };
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return io_error(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[64 * 1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f);
  const int err = errno;
  std::fclose(f);
  // Reading a directory opens fine and fails here with EISDIR.
  if (failed) return io_error(err ? err : EIO);
  return "data:" + wallpaper_media_type(path) + ";base64," + base64_encode(bytes);
}

Result<std::string> desktop_wallpaper(shell::Services& services) {
  auto path = services.wallpaper_path();
  if (!path) return fail(path.error());
  if (path->empty()) return fail("обои не заданы");
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (!ec && size > kWallpaperFitThreshold) {
    if (auto image = services.fit_image_to_screen(*path))
      return "data:" + image->media_type + ";base64," + base64_encode(image->bytes);
  }
  return wallpaper_data_url(*path);
}

}  // namespace listorik
