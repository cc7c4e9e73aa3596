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

// Counts accepted requests that are not answered yet.
class GroupCounter {
 public:
  void enter() {
    std::lock_guard guard(lock_);
    ++count_;
  }
  void leave() {
    std::lock_guard guard(lock_);
    if (--count_ == 0) zero_.notify_all();
  }
  void waitForZero() {
    std::unique_lock guard(lock_);
    zero_.wait(guard, [&] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  long count_ = 0;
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
    inflight_.enter();
    handle_(std::move(request), [this](nlohmann::json response) {
      out_.send(response);
      inflight_.leave();
    });
  }

  ResponseWriter& out_;
  const Handle& handle_;
  GroupCounter inflight_;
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
