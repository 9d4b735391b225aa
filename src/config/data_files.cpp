/*
 * Reads and replaces whole files through POSIX calls, and hands out the process-wide lock. Neither
 * reading nor replacing takes that lock: a caller that changes a file holds it across both. A
 * replacement becomes visible only at the rename, after its content has been written, flushed and
 * closed.
 */
#include "config/data_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sodium.h>

namespace quorvel::config {
namespace {

std::string system_error() { return std::strerror(errno); }

runtime::Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return runtime::Status::failure(system_error());
    }
    // write may take fewer bytes than asked: of 10 bytes with 4 taken, the loop goes on with the
    // last 6.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the rename itself durable; a failure here changes nothing already done.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::unique_lock<std::mutex> lock_data_files() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

runtime::Status replace_file(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // mkostemp replaces the six X's in place, so temp then holds the real name for rename and
  // unlink.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return runtime::Status::failure(system_error());
  runtime::Status written = write_all(fd, content);
  // Flushed before the rename, since a crash could otherwise leave the new name with incomplete
  // content.
  if (written.ok() && ::fsync(fd) != 0) written = runtime::Status::failure(system_error());
  if (::close(fd) != 0 && written.ok()) written = runtime::Status::failure(system_error());
  if (written.ok() && ::rename(temp.c_str(), path.c_str()) != 0) written = runtime::Status::failure(system_error());
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  sync_folder(folder);
  return {};
}

runtime::Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return runtime::Result<std::string>::failure(system_error());
  std::string content;
  // Sized up front so that no copy of the content (which may hold a key) is
  // left behind in freed memory by a growing buffer.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close, which may overwrite errno.
      const std::string error = system_error();
      ::close(fd);
      return runtime::Result<std::string>::failure(error);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  // A plain memset could be optimised away here, as buf is not read again.
  sodium_memzero(buf, sizeof buf);
  ::close(fd);
  return content;
}

}  // namespace quorvel::config
