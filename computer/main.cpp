// kelvo-computer: lets the Kelvo assistant see and use other apps, one JSON
// request per line on standard input, one response line each on standard output.

#include <algorithm>
#include <csignal>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#include "computer/operations.h"
#include "computer/platform/platform.h"
#include "computer/protocol/request_loop.h"

namespace {

// How long any accessibility call waits for another app before giving up.
constexpr double accessibilityMessagingTimeout = 1.0;
// Requests that wait on the screen-capture service at once, each on a thread:
// more than the assistant ever keeps outstanding, few enough for any system.
constexpr std::size_t maxServiceThreads = 256;
// Pictures are megabytes each: blocks this large come straight from the system
// and go back to it when freed, instead of staying in the C library's pools
// (one per thread) for a reuse that may never come.
constexpr int ownMappingBytes = 1 << 20;

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output is an error to ignore, not a reason to die
  mallopt(M_MMAP_THRESHOLD, ownMappingBytes);
  kelvo::platform::loadPlatform();
  kelvo::ResponseWriter out(STDOUT_FILENO);
  kelvo::platform::current().accessibility().setMessagingTimeout(accessibilityMessagingTimeout);
  kelvo::TaskQueue mainQueue;
  kelvo::WorkerPool workers(std::max(2u, std::thread::hardware_concurrency()));
  kelvo::GrowingPool servicePool(maxServiceThreads);
  kelvo::Dispatcher dispatcher(kelvo::operations(), mainQueue, workers, servicePool);
  kelvo::serve(
      STDIN_FILENO, out,
      [&](kelvo::Json request, const kelvo::Reply& reply) { dispatcher.handle(std::move(request), reply); },
      mainQueue);
  return 0;
}
