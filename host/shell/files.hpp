// The few file-system operations the settings file needs, with the guarantees that keep a
// hostile or broken file from hanging, crashing or redirecting the program. The platform
// implements them with its own system calls; the rules that use them stay platform-free.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace listorik::shell {

// What a name is, the name itself (a symbolic link is not followed).
enum class FileKind { Missing, Regular, Directory, Symlink, Other };

class Files {
 public:
  virtual ~Files() = default;

  virtual Result<FileKind> kind(const std::filesystem::path& path) = 0;

  // One step of a symbolic link: its target, made absolute against the link's own folder.
  virtual Result<std::filesystem::path> link_target(const std::filesystem::path& link) = 0;

  // The content of a regular file (symbolic links followed) of at most `max_bytes`.
  // Nothing when there is no such name. An error for anything else: a directory, device,
  // pipe or socket (never opened in a way that can block), a larger file, an I/O failure.
  // Never reads more than max_bytes + 1 bytes.
  virtual Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                          std::size_t max_bytes) = 0;

  // Creates `path`, which must not exist in any form (not even as a dangling link: nothing
  // is followed), writes all of `bytes`, forces them to the disk and closes it. A failed
  // write removes what it created.
  virtual Status create_exclusive(const std::filesystem::path& path, std::string_view bytes) = 0;

  // Moves the name `from` to `to` in one step, replacing what `to` names (a link at `to` is
  // replaced itself, never followed), then forces the folder entry to the disk.
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Removes the name itself (a link, not its target; an empty folder). A missing name is no failure.
  virtual Status remove(const std::filesystem::path& path) = 0;
};

}  // namespace listorik::shell
