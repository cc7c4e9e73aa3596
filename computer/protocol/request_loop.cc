#include "computer/protocol/request_loop.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "common/json_nesting.h"
#include "computer/protocol/envelope.h"

namespace kelvo {
namespace {

// The desktop app's requests are small; a longer line means the stream is broken.
constexpr std::size_t maxLineBytes = 262144;
constexpr std::size_t readChunkBytes = 65536;
// Status of a process that met an over-long line.
constexpr int overlongLineStatus = 2;

// Requests accepted and not yet answered, with the bytes of their lines. When
// either reaches its bound the reader waits, so the pipe holds the desktop app
// back instead of the helper's memory growing with a flood. The desktop app
// awaits most of its requests and keeps a handful outstanding; these bounds are
// far above that, so its "status" requests are never held.
constexpr long maxInflightRequests = 4096;
constexpr std::size_t maxInflightBytes = 16 << 20;

class InflightGate {
 public:
  // Waits for room, then counts one more request. A request always has room when nothing else is in flight.
  void enter(std::size_t bytes) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] {
      return count_ == 0 || (count_ < maxInflightRequests && bytes_ + bytes <= maxInflightBytes);
    });
    ++count_;
    bytes_ += bytes;
  }
  void leave(std::size_t bytes) {
    std::lock_guard guard(lock_);
    --count_;
    bytes_ -= bytes;
    changed_.notify_all();
  }
  void waitForZero() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  long count_ = 0;
  std::size_t bytes_ = 0;
};

class Reader {
 public:
  Reader(ResponseWriter& out, const Handle& handle) : out_(out), handle_(handle) {}

  // Reads until the end of input, then waits until every request is answered.
  void readAll(int input) {
    std::string buffer;
    char chunk[readChunkBytes];
    for (;;) {
      ssize_t count = ::read(input, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;  // end of input; an unfinished last line is never answered
      std::size_t scanFrom = buffer.size();
      buffer.append(chunk, static_cast<std::size_t>(count));
      if (buffer.size() > maxLineBytes && std::memchr(chunk, '\n', static_cast<std::size_t>(count)) == nullptr) {
        std::_Exit(overlongLineStatus);
      }
      takeLines(buffer, scanFrom);
    }
    inflight_.waitForZero();
  }

 private:
  void takeLines(std::string& buffer, std::size_t scanFrom) {
    std::size_t lineStart = 0;
    std::size_t end = buffer.find('\n', scanFrom);
    while (end != std::string::npos) {
      accept(std::string_view(buffer).substr(lineStart, end - lineStart));
      lineStart = end + 1;
      end = buffer.find('\n', lineStart);
    }
    buffer.erase(0, lineStart);
  }

  void accept(std::string_view line) {
    nlohmann::json request =
        nestingAtMost(line) ? nlohmann::json::parse(line, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
    if (request.is_discarded() || !request.is_object()) {
      out_.send(failureEnvelope(nullptr, "BAD_PARAMS", "one JSON object per line"));
      return;
    }
    inflight_.enter(line.size());
    handle_(std::move(request), [this, bytes = line.size()](nlohmann::json response) {
      out_.send(response);
      inflight_.leave(bytes);
    });
  }

  ResponseWriter& out_;
  const Handle& handle_;
  InflightGate inflight_;
};

}  // namespace

void serve(int input, ResponseWriter& out, const Handle& handle, TaskQueue& mainQueue) {
  Reader reader(out, handle);
  std::thread reading([&] {
    reader.readAll(input);
    mainQueue.close();
  });
  mainQueue.run();
  reading.join();
}

}  // namespace kelvo
