// Key combinations for the global new-note shortcut, as the settings file keeps them
// ("Ctrl+Alt+N") and as the desktop's key grabber takes them ("<Control><Alt>n").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace listorik {

inline constexpr std::string_view kDefaultNewNoteShortcut = "Ctrl+Alt+N";

struct Shortcut {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // canonical: "A"…"Z", "0"…"9", "F1"…"F24", "Space", "Insert", …

  bool operator==(const Shortcut&) const = default;
};

// Reads "Ctrl+Alt+N" (modifier names in any case, "Control", "Meta" and "Win" also taken, one
// key last). Nothing for text that is not one combination, or one without Ctrl, Alt or Super:
// a grab of a plain or Shift-only key would take it away from every program's typing.
std::optional<Shortcut> parse_shortcut(std::string_view text);

// "Ctrl+Alt+Shift+Super+Key", modifiers in this order.
std::string shortcut_text(const Shortcut& s);

// The accelerator the key grabber takes: "<Control><Alt>n".
std::string shortcut_accelerator(const Shortcut& s);

}  // namespace listorik
