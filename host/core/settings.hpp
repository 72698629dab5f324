// The settings file (settings.json in the per-user configuration folder) and its reading rules.
// Nothing is cached: every read goes to the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace listorik {
namespace shell {
class Files;
class Services;
}  // namespace shell

struct Settings {
  std::string start_mode;
  bool collapse_after_copy = false;
  std::string theme;
  // Widgets are shown on every workspace; missing from older files, where it means on.
  bool widgets_on_all_desktops = true;
  // The global combination that makes a new note ("Ctrl+Alt+N"); empty: none. Missing from
  // older files, where it means the default.
  std::string new_note_shortcut = "Ctrl+Alt+N";

  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kApplicationId = "ru.listorik.app";

// Only a regular file (links followed) of at most this size is read as settings; anything
// else reads as a missing file. The real file is well under 200 bytes.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;
// Symbolic links followed from settings.json to the file written through them.
inline constexpr int kMaxSettingsLinks = 16;

// Reading rules shared by the file and the "settings" argument. On failure the error says why.
Result<Settings> parse_settings_text(std::string_view text);  // the file: BOM/trailing rules too
Result<Settings> settings_from_json(const nlohmann::ordered_json& value);  // an already parsed value

// The exact bytes written to the file.
std::string serialize_settings(const Settings& settings);

// <config>/ru.listorik.app/settings.json, creating the folder; nothing on failure.
std::optional<std::filesystem::path> settings_file_path(shell::Services& services);
// Never fails: any problem gives the empty record.
Settings read_settings_file(shell::Services& services);
// "widgets" or "window".
std::string read_start_mode(shell::Services& services);
// Where a write of settings.json lands. Through symbolic links (people keep dotfiles in a
// repository) to the regular file they name, or to the missing name they point at; when they
// end anywhere else (a folder, a device, a loop), at settings.json itself. `keep_old`: what is
// there now could not be read as settings and is renamed to "<file>.bak" before the write.
struct SettingsTarget {
  std::filesystem::path file;
  bool keep_old = false;
};
Result<SettingsTarget> settings_write_target(shell::Files& files, const std::filesystem::path& settings_json);

// Replaces the file with `settings` (a new file beside it, renamed over it); errors as the
// "set_settings" command reports them.
Status write_settings_file(shell::Services& services, const Settings& settings);

// "get_settings": the record with the defaults applied, as JSON.
nlohmann::ordered_json settings_answer(const Settings& read);

}  // namespace listorik
