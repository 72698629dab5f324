/*
 * Rewrites CSS font-family lists so that they name only the families the caller's `installed`
 * predicate reports, plus the generic ones. Each entry of kFontStacks is parsed to plain names,
 * filtered and turned back into CSS text, and the lists that changed end up in one html:root rule.
 * An empty result at any of these stages means there is nothing to override, so the stylesheet's
 * own stack stays in force. Nothing is cached: the predicate is asked again on every call.
 */
#include "core/font_stacks.hpp"

#include <array>
#include <cctype>

namespace listorik {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A family name as a CSS string: quotes and backslashes escaped, control characters left out.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::vector<std::string> parse_font_families(std::string_view css) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = css.size();
  while (i < n) {
    while (i < n && is_space(css[i])) ++i;
    if (i == n) break;
    std::string name;
    if (css[i] == '"' || css[i] == '\'') {
      const char q = css[i++];
      bool closed = false;
      while (i < n) {
        const char c = css[i++];
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // name.
        if (c == '\\' && i < n) {
          name += css[i++];
        } else if (c == q) {
          closed = true;
          break;
        } else {
          name += c;
        }
      }
      if (!closed) return {};
      while (i < n && is_space(css[i])) ++i;
    } else {
      // Unquoted: identifiers separated by single spaces form one name.
      std::size_t start = i;
      while (i < n && css[i] != ',') {
        // A quote or backslash inside an unquoted name makes the whole list unreadable, rather
        // than yielding a half-right name.
        if (css[i] == '"' || css[i] == '\'' || css[i] == '\\') return {};
        ++i;
      }
      std::string_view raw = css.substr(start, i - start);
      bool space = false;
      for (char c : raw) {
        if (is_space(c)) {
          space = true;
        } else {
          // A space is added only between words, so leading, trailing and repeated white space
          // vanishes.
          if (space && !name.empty()) name += ' ';
          space = false;
          name += c;
        }
      }
    }
    if (name.empty()) return {};
    out.push_back(std::move(name));
    if (i < n) {
      if (css[i] != ',') return {};
      ++i;
      bool rest = false;
      for (std::size_t j = i; j < n; ++j) rest = rest || !is_space(css[j]);
      if (!rest) return {};  // a trailing comma
    }
  }
  return out;
}

bool is_generic_font_family(std::string_view name) {
  // The generic families WebKitGTK resolves through fontconfig; the "ui-" ones of other
  // platforms are plain names here, asked for and not found.
  static constexpr std::array<std::string_view, 6> kGeneric = {"serif",   "sans-serif", "monospace",
                                                                "cursive", "fantasy",    "system-ui"};
  const std::string l = lower(name);
  for (std::string_view g : kGeneric)
    if (l == g) return true;
  return false;
}

std::string installed_font_stack(std::string_view css, const std::function<bool(std::string_view)>& installed) {
  const std::vector<std::string> families = parse_font_families(css);
  std::string out;
  std::size_t kept = 0;
  for (const std::string& f : families) {
    if (!is_generic_font_family(f) && !installed(f)) continue;
    if (!out.empty()) out += ", ";
    // Generic names go out unquoted, because CSS reads a quoted one as an ordinary family name.
    out += is_generic_font_family(f) ? lower(f) : quoted(f);
    ++kept;
  }
  // With only monospace left of `Consolas, ui-monospace, monospace`, kept is 1 of 3 and the text
  // is returned. An unreadable list has no families, so kept is 0 and the result is empty.
  if (kept == 0 || kept == families.size()) return {};
  return out;
}

std::string installed_font_stacks_css(const std::function<bool(std::string_view)>& installed) {
  std::string body;
  for (const FontStack& s : kFontStacks) {
    const std::string stack = installed_font_stack(s.families, installed);
    if (!stack.empty()) body += std::string("  ") + s.property + ": " + stack + ";\n";
  }
  if (body.empty()) return {};
  return "html:root {\n" + body + "}\n";
}

}  // namespace listorik
