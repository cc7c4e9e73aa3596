// kelvo-pim: lists and adds calendar events and reminders and searches
// contacts for the Kelvo desktop app; one JSON request on standard input, one
// response line on standard output, exit status 0.

#include <cerrno>
#include <csignal>
#include <string>

#include <unistd.h>

#include "pim/access.h"
#include "pim/dispatcher.h"
#include "pim/store/file_store.h"
#include "pim/store/icalendar.h"

namespace {

std::string readAll(int fd) {
  std::string input;
  char chunk[65536];
  for (;;) {
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return input;
    input.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a desktop app that stopped listening is no reason to die of a signal
  kelvo::pim::silenceICalendarWarnings();
  kelvo::pim::LocalZone zone = kelvo::pim::LocalZone::system();
  std::optional<std::filesystem::path> root = kelvo::pim::storeRoot();
  if (!root) {
    kelvo::pim::write(kelvo::pim::failure("FAILED", "there is no store: neither XDG_DATA_HOME nor HOME names a directory"));
    return 0;
  }
  kelvo::pim::FileStore files(*root, zone);
  kelvo::pim::Helper helper{files, files, zone};
  kelvo::pim::askDeadline = std::chrono::steady_clock::now() + kelvo::pim::askWindow;
  kelvo::pim::write(kelvo::pim::respond(helper, readAll(STDIN_FILENO)));
  return 0;
}
