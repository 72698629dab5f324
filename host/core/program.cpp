// Version text and the autostart entry's executable path.
#include "core/program.hpp"

namespace listorik {

std::string version_text() { return "Листорик " + std::string(kProgramVersion); }

bool asks_for_version(std::span<const std::string_view> args) {
  return args.size() == 1 && args[0] == "--version";
}

std::string autostart_executable(std::string_view running, std::string_view installed,
                                 bool same_file_as_installed) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::string_view path = running;
  // The suffix can repeat when a replaced file's path itself ended in it; none of it is part
  // of a path the desktop can start.
  while (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  if (!installed.empty() && (same_file_as_installed || path == installed)) return std::string(installed);
  return std::string(path);
}

}  // namespace listorik
