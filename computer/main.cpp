// kelvo-computer: lets the Kelvo assistant see and use other apps, one JSON
// request per line on standard input, one response line each on standard output.

#include <algorithm>
#include <csignal>
#include <thread>

#include <unistd.h>

#include "computer/operations.h"
#include "computer/platform/platform.h"
#include "computer/protocol/request_loop.h"

namespace {

// How long any accessibility call waits for another app before giving up.
constexpr double accessibilityMessagingTimeout = 1.0;

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output is an error to ignore, not a reason to die
  kelvo::platform::loadPlatform();
  kelvo::ResponseWriter out(STDOUT_FILENO);
  kelvo::platform::current().accessibility().setMessagingTimeout(accessibilityMessagingTimeout);
  kelvo::TaskQueue mainQueue;
  kelvo::WorkerPool workers(std::max(2u, std::thread::hardware_concurrency()));
  kelvo::Dispatcher dispatcher(kelvo::operations(), mainQueue, workers);
  kelvo::serve(
      STDIN_FILENO, out,
      [&](kelvo::Json request, const kelvo::Reply& reply) { dispatcher.handle(std::move(request), reply); },
      mainQueue);
  return 0;
}
