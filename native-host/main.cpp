// kelvo-native-host: the browser's native-messaging host for the Kelvo
// extension. It proves the shared secret to the desktop app, then relays
// messages both ways.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "native-host/host.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a vanished browser or app is an error to report, not a signal to die of
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  kelvo::bridge::Outcome outcome = kelvo::bridge::run(STDIN_FILENO, STDOUT_FILENO, arguments);
  int status = 0;
  if (!outcome.ok()) {
    std::fprintf(stderr, "kelvo-native-host: %s\n", outcome.error.c_str());
    std::fflush(stderr);
    status = 1;
  }
  // The relay direction that is still running holds the streams; end now rather than wait for it.
  std::_Exit(status);
}
