// The file operations of the settings file with POSIX calls. Needs nothing of GTK, so the
// host's unit tests run the settings rules against the real file system with it.
#pragma once

#include "shell/files.hpp"

namespace listorik::posix {

class PosixFiles final : public shell::Files {
 public:
  Result<shell::FileKind> kind(const std::filesystem::path& path) override;
  Result<std::filesystem::path> link_target(const std::filesystem::path& link) override;
  Result<std::optional<std::string>> read_regular(const std::filesystem::path& path, std::size_t max_bytes) override;
  Status create_exclusive(const std::filesystem::path& path, std::string_view bytes) override;
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status remove(const std::filesystem::path& path) override;
};

}  // namespace listorik::posix
