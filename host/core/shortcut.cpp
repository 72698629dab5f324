// Parsing and writing key combinations.
#include "core/shortcut.hpp"

#include <array>
#include <utility>

namespace listorik {
namespace {

// Folds only ASCII letters, so the result does not depend on the locale and bytes of multi-byte
// characters pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Named keys: canonical name and the grabber's key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kNamed{{
    {"Space", "space"},
    {"Insert", "Insert"},
    {"Delete", "Delete"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Pause", "Pause"},
    {"Print", "Print"},
    {"Backspace", "BackSpace"},
}};

std::optional<std::string> canonical_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
    return std::nullopt;
  }
  const std::string l = lower(key);
  // No name in kNamed starts with "f", so a failure in this branch can return at once. The length
  // limit leaves at most two digits, which keeps n below 100.
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
    int n = 0;
    for (char c : l.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // Refusing a leading zero keeps one spelling per key: "F5" is taken, "F05" is not.
    if (l[1] == '0' || n < 1 || n > 24) return std::nullopt;
    return "F" + std::to_string(n);
  }
  for (const auto& [name, _] : kNamed)
    if (lower(name) == l) return std::string(name);
  return std::nullopt;
}

}  // namespace

std::optional<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut s;
  bool have_key = false;
  std::size_t start = 0;
  // The comparison includes the end so that a trailing plus is seen: for "Ctrl+" start becomes 5,
  // the size of the text, and the empty token is refused. Empty text fails the same way in the
  // first round.
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::string_view token = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (token.empty() || have_key) return std::nullopt;  // empty part, or something after the key
    const std::string t = lower(token);
    bool* flag = nullptr;
    if (t == "ctrl" || t == "control")
      flag = &s.ctrl;
    else if (t == "alt")
      flag = &s.alt;
    else if (t == "shift")
      flag = &s.shift;
    else if (t == "super" || t == "meta" || t == "win")
      flag = &s.super;
    if (flag) {
      // A repeated modifier is refused even under another name, as in "Ctrl+Control+N", because
      // both names share one flag.
      if (*flag) return std::nullopt;
      *flag = true;
    } else {
      auto key = canonical_key(token);
      if (!key) return std::nullopt;
      s.key = *key;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Text made of modifiers alone, such as "Ctrl+Alt", gets through the loop and is refused here.
  if (!have_key || !(s.ctrl || s.alt || s.super)) return std::nullopt;
  return s;
}

// Applied to a parsed shortcut this normalises the spelling: "win+control+n" comes back as
// "Ctrl+Super+N".
std::string shortcut_text(const Shortcut& s) {
  std::string out;
  if (s.ctrl) out += "Ctrl+";
  if (s.alt) out += "Alt+";
  if (s.shift) out += "Shift+";
  if (s.super) out += "Super+";
  return out + s.key;
}

std::string shortcut_accelerator(const Shortcut& s) {
  std::string out;
  if (s.ctrl) out += "<Control>";
  if (s.alt) out += "<Alt>";
  if (s.shift) out += "<Shift>";
  if (s.super) out += "<Super>";
  if (s.key.size() == 1) return out + lower(s.key);
  // The match is case-sensitive and relies on the canonical spelling from parse_shortcut: "PageUp"
  // becomes "Page_Up", while "pageup" would fall through unchanged.
  for (const auto& [name, keysym] : kNamed)
    if (name == s.key) return out + std::string(keysym);
  return out + s.key;  // F1…F24
}

}  // namespace listorik
