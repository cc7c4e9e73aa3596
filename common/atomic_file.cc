#include "common/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// A name beside `path` that no other writer picks: the directory's own, hidden, ending in .tmp.
std::string temporaryBeside(const std::string& path) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path target(path);
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
}

// Makes the rename itself durable: the directory's entry for the new file reaches the disk.
void syncDirectory(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot write", path, errno);
  int synced = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (synced != 0) fail("cannot write", path, error);
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view data, mode_t mode, Durability durability) {
  const bool onDisk = durability == Durability::onDisk;
  std::string temporary = temporaryBeside(path);
  // Created with its final bits: no other user can read it for a moment.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail("cannot write", path, errno);
  auto abandon = [&](const char* what) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(what, path, error);
  };
  if (::fchmod(fd, mode) != 0) abandon("cannot protect");
  for (std::size_t written = 0; written < data.size();) {
    ssize_t count = ::write(fd, data.data() + written, data.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) abandon("cannot write");
    written += static_cast<std::size_t>(count);
  }
  if (onDisk && ::fsync(fd) != 0) abandon("cannot write");
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot write", path, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot write", path, error);
  }
  if (onDisk) syncDirectory(path);
}

}  // namespace kelvo
