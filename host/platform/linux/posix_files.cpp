// POSIX side of the settings file's operations: no call here can block on a pipe or device,
// follow a link it was not asked to, or read without bound.
#include "platform/linux/posix_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/json_util.hpp"

namespace listorik::posix {
namespace {

// Closes on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // The close result matters after a write: it can be the first report of a failed flush.
  int release_and_close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error os_error(int err) { return fail(os_error_text(err)); }

std::string not_regular_text(mode_t mode) {
  if (S_ISDIR(mode)) return "это каталог, а не файл";
  if (S_ISFIFO(mode)) return "это канал, а не файл";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "это устройство, а не файл";
  if (S_ISSOCK(mode)) return "это сокет, а не файл";
  return "это не обычный файл";
}

Error too_large(std::size_t max_bytes) {
  return fail("файл больше " + std::to_string(max_bytes) + " байт");
}

bool write_all(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<shell::FileKind> PosixFiles::kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return shell::FileKind::Missing;
    return os_error(errno);
  }
  if (S_ISLNK(st.st_mode)) return shell::FileKind::Symlink;
  if (S_ISREG(st.st_mode)) return shell::FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return shell::FileKind::Directory;
  return shell::FileKind::Other;
}

Result<std::filesystem::path> PosixFiles::link_target(const std::filesystem::path& link) {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return os_error(errno);
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::filesystem::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
      if (target.is_relative()) target = link.parent_path() / target;
      return target.lexically_normal();
    }
    if (buf.size() >= 65536) return os_error(ENAMETOOLONG);
    buf.resize(buf.size() * 2);
  }
}

Result<std::optional<std::string>> PosixFiles::read_regular(const std::filesystem::path& path,
                                                            std::size_t max_bytes) {
  // Looked at before opening: opening a pipe waits for a writer, and opening a device can
  // have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return os_error(errno);
  }
  if (!S_ISREG(st.st_mode)) return fail(not_regular_text(st.st_mode));
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  // The name may have been swapped since: O_NONBLOCK keeps a pipe put there from blocking the
  // open, and the descriptor itself is checked again.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return os_error(errno);
  }
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail(not_regular_text(st.st_mode));
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  // A regular file never blocks; the descriptor goes back to blocking reads all the same.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  std::string text;
  text.resize(max_bytes + 1);
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return too_large(max_bytes);  // it grew while being read
  text.resize(got);
  return std::optional<std::string>{std::move(text)};
}

Status PosixFiles::create_exclusive(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL with O_CREAT fails on any existing name, a dangling link included; O_NOFOLLOW
  // says the same for systems that would otherwise look through the link.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error(errno);
  int err = 0;
  bool ok = write_all(fd.get(), bytes, err);
  if (ok && ::fsync(fd.get()) != 0) {
    ok = false;
    err = errno;
  }
  if (fd.release_and_close() != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    return os_error(err ? err : EIO);
  }
  return success();
}

Status PosixFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  // The new name lasts only once its folder is on the disk too; a folder that cannot be
  // synced (some file systems refuse) leaves the rename done all the same.
  const auto dir = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) (void)::fsync(d.get());
  return success();
}

Status PosixFiles::remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return success();
  if (errno == EISDIR || errno == EPERM) {
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return success();
  }
  return os_error(errno);
}

}  // namespace listorik::posix
