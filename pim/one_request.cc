/*
 * Runs the process's single request from standard input to standard output. startRequest comes
 * first; when it gives nothing, the failure has already been written and the caller just ends.
 */
#include "pim/one_request.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <unistd.h>

#include "pim/access.h"
#include "pim/dispatcher.h"
#include "pim/store/file_store.h"
#include "pim/store/icalendar.h"

namespace kelvo::pim {
namespace {

// Reads until the end of input; an interrupted read is retried, and any other error gives what has
// arrived so far.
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

std::optional<std::filesystem::path> startRequest() {
  std::signal(SIGPIPE, SIG_IGN);  // a desktop app that stopped listening is no reason to die of a signal
  silenceICalendarWarnings();
  std::optional<std::filesystem::path> root = storeRoot();
  if (!root) answerFailure("FAILED", "there is no store: neither XDG_DATA_HOME nor HOME names a directory");
  return root;
}

void answerRequest(EventStore& store, ContactStore& contacts, const LocalZone& zone) {
  // Helper refers to the stores, which must outlive this call.
  Helper helper{store, contacts, zone};
  askDeadline = std::chrono::steady_clock::now() + askWindow;
  write(respond(helper, readAll(STDIN_FILENO)));
}

void answerFailure(const std::string& code, const std::string& message) { write(failure(code, message)); }

}  // namespace kelvo::pim
