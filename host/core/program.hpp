// What the program says about itself outside any window: its version on the command line, and
// which executable the start-at-login entry runs.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace listorik {

inline constexpr std::string_view kProgramVersion = LISTORIK_VERSION;
// Where the package and `cmake --install` put the executable.
inline constexpr std::string_view kInstalledExecutable = LISTORIK_INSTALLED_EXECUTABLE;

// "Листорик <version>".
std::string version_text();

// True when the command line (without the program name) is exactly "--version". Every other
// command line is ignored and starts the program as usual.
bool asks_for_version(std::span<const std::string_view> args);

// The path the autostart entry's Exec runs. `running` is what the kernel reports for the
// running executable: after an upgrade replaced the file it ends in " (deleted)", a path that
// never exists; the file now at that place is the program to start. When the running
// executable is the installed one (the same path, or `same_file_as_installed`), the installed
// path is used, so the entry keeps working across upgrades.
std::string autostart_executable(std::string_view running, std::string_view installed,
                                 bool same_file_as_installed);

}  // namespace listorik
