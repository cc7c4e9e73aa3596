/*
 * Connects a stream socket to a filesystem path and hands the descriptor to the caller, who must
 * close it; on failure `fd` keeps its old value and no socket stays open.
 */
#include "native-host/dial_unix.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvo::bridge {

Outcome dialUnix(const std::string& path, int& fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // `>=` keeps a byte for the terminating zero that the copy below includes.
  if (path.size() >= sizeof address.sun_path) return Outcome::failed("dial " + path + ": socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return Outcome::failed(std::string("socket: ") + std::strerror(errno));
  if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, because `close` may overwrite `errno`.
    int failure = errno;
    ::close(connection);
    return Outcome::failed("dial " + path + ": " + std::strerror(failure));
  }
  fd = connection;
  return Outcome::done();
}

}  // namespace kelvo::bridge
