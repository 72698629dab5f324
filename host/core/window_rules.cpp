// Sizes and positions from documents: refused when they are no real geometry, fitted to the
// monitor otherwise. A window larger than the desktop helps nobody and can exhaust the X
// server's memory.
#include "core/window_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/utf8.hpp"

namespace listorik {
namespace {

bool sane(double v, double lowest) { return std::isfinite(v) && v >= lowest && v <= kMaxWindowCoordinate; }

int clamp_to(double v, std::optional<int> limit) {
  int n = static_cast<int>(std::lround(v));
  if (limit && *limit > 0) n = std::min(n, *limit);
  return n;
}

Result<shell::Size> fitted(double width, double height, double lowest, const std::optional<shell::Rect>& area) {
  if (!sane(width, lowest) || !sane(height, lowest)) return fail("недопустимый размер окна");
  const std::optional<int> max_w = area ? std::optional<int>(area->width) : std::nullopt;
  const std::optional<int> max_h = area ? std::optional<int>(area->height) : std::nullopt;
  return shell::Size{clamp_to(width, max_w), clamp_to(height, max_h)};
}

// Length of the UTF-8 sequence led by `lead` in text that is known to be valid.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t code_point(std::string_view s) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  switch (s.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// C0 and C1 controls, DEL, and the two Unicode line and paragraph separators.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

std::string window_title(std::string_view text) {
  // Every character takes at most four bytes, and each bad byte becomes at least one
  // character: this much of the text decides the title, however long the rest is.
  const std::size_t enough = 4 * (kMaxWindowTitleChars + 1);
  const std::string repaired = utf8_lossy(text.substr(0, std::min(text.size(), enough)));
  std::string out;
  out.reserve(std::min(repaired.size(), enough));
  // Where the title ends if it has to be cut: after its (kMaxWindowTitleChars - 1)-th character.
  std::size_t cut_at = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < repaired.size();) {
    const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(repaired[i])), repaired.size() - i);
    const std::string_view ch(repaired.data() + i, n);
    i += n;
    if (count == kMaxWindowTitleChars) {
      out.resize(cut_at);
      out += "\xE2\x80\xA6";  // …
      return out;
    }
    if (is_control(code_point(ch)))
      out += ' ';
    else
      out.append(ch);
    if (++count == kMaxWindowTitleChars - 1) cut_at = out.size();
  }
  return out;
}

Result<shell::Size> checked_window_size(double width, double height, const std::optional<shell::Rect>& work_area) {
  return fitted(width, height, 1, work_area);
}

Result<shell::Size> checked_minimum_size(double width, double height, const std::optional<shell::Rect>& work_area) {
  return fitted(width, height, 0, work_area);
}

Result<shell::Position> checked_window_position(double x, double y) {
  if (!sane(x, -kMaxWindowCoordinate) || !sane(y, -kMaxWindowCoordinate)) return fail("недопустимое положение окна");
  return shell::Position{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

}  // namespace listorik
