/*
 * Copies messages in both directions at once, each on a detached thread that loops until its read
 * or write stops. Both threads report to a shared FirstEnd, and relay sleeps on it until the first
 * report arrives. That report alone becomes the result; a later one is dropped.
 */
#include "native-host/relay.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/uio.h>

namespace kelvo::bridge {
namespace {

// Holds the first outcome either direction reports.
class FirstEnd {
 public:
  void report(Outcome outcome) {
    std::lock_guard guard(lock_);
    if (!first_) first_ = std::move(outcome);
    reported_.notify_all();
  }
  Outcome wait() {
    std::unique_lock guard(lock_);
    // The predicate covers a report made before this wait began, whose notification nobody heard.
    reported_.wait(guard, [&] { return first_.has_value(); });
    return *first_;
  }

 private:
  std::mutex lock_;
  std::condition_variable reported_;
  std::optional<Outcome> first_;
};

// The body and its newline in one write call.
Outcome writeLineOf(int fd, std::string_view body) {
  char newline = '\n';
  // iovec has no const form; writev only reads from the body, so the cast changes nothing.
  iovec parts[2] = {{const_cast<char*>(body.data()), body.size()}, {&newline, 1}};
  std::size_t left = body.size() + 1;
  while (left > 0) {
    ssize_t count = ::writev(fd, parts, 2);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Outcome::failed(std::strerror(errno));
    left -= static_cast<std::size_t>(count);
    // For a body of 5 bytes and a write of 3, the first part keeps 2 bytes and the newline part
    // stays whole. A write of 5 leaves the first part empty and the newline still to send.
    for (iovec& part : parts) {  // skip what the short write took
      std::size_t taken = std::min(part.iov_len, static_cast<std::size_t>(count));
      part.iov_base = static_cast<char*>(part.iov_base) + taken;
      part.iov_len -= taken;
      count -= static_cast<ssize_t>(taken);
    }
  }
  return Outcome::done();
}

void browserToApp(FrameReader& browserIn, int appWriter, FirstEnd& end) {
  for (;;) {
    Outcome read = browserIn.readFrame();
    if (!read.ok()) return end.report(read);
    if (Outcome written = writeLineOf(appWriter, browserIn.body()); !written.ok()) return end.report(written);
  }
}

void appToBrowser(LineReader& appReader, FrameWriter& browserOut, FirstEnd& end) {
  for (;;) {
    Outcome read = appReader.readLine(maxAppLine);
    if (read.kind == Outcome::Kind::end) return end.report(Outcome::done());
    if (!read.ok()) return end.report(read);
    std::string_view line = appReader.line();
    // A line may end in "\r\n"; the reader removes only the newline. A line left empty carries no
    // message and is skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (Outcome written = browserOut.writeRaw(line); !written.ok()) return end.report(written);
  }
}

}  // namespace

Outcome relay(std::shared_ptr<FrameReader> browserIn, std::shared_ptr<FrameWriter> browserOut, int appWriter,
              std::shared_ptr<LineReader> appReader) {
  auto end = std::make_shared<FirstEnd>();
  // The threads own copies of the shared pointers because one of them may still be blocked in a
  // read after relay has returned.
  std::thread([browserIn, appWriter, end] { browserToApp(*browserIn, appWriter, *end); }).detach();
  std::thread([appReader, browserOut, end] { appToBrowser(*appReader, *browserOut, *end); }).detach();
  Outcome first = end->wait();
  // The browser direction reports a closed stream as Kind::end, which ok() does not accept, so it
  // is turned into done.
  return first.kind == Outcome::Kind::end ? Outcome::done() : first;
}

}  // namespace kelvo::bridge
