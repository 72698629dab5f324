// The panel's operations on files outside the web view's storage: daily backups, export and
// import. Paths come only from the host's own file chooser or the fixed backup folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace listorik::gtk {

class NativeWindow;

// True for the operations this module answers ("notes.*").
bool is_notes_operation(const std::string& op);
Result<shell::json> run_notes_operation(NativeWindow& caller, const std::string& op, const shell::json& request);

// $XDG_DATA_HOME/ru.listorik.app/backups
std::filesystem::path backup_folder();

// The test build answers the next file chooser with these paths instead of showing it.
void preset_chooser_answer(std::vector<std::string> paths);

}  // namespace listorik::gtk
