#pragma once
// Buffered reading of newline-terminated lines from the desktop app's socket.
// The handshake and the relay read through the same reader, so bytes the app
// sent early are never lost between them.
// Thread contract: one thread at a time.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "native-host/outcome.h"

namespace kelvo::bridge {

// The reader's first buffer: lines up to this size never make it grow.
inline constexpr std::size_t lineBufferBytes = 65536;

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buffer_(lineBufferBytes) {}

  // Reads the next line; `line()` then holds it without its newline until the
  // next call. A line, newline included, must fit in `maxBytes`. A last line
  // without a newline counts as a line; after it the stream ends cleanly.
  // With a deadline, waiting past it fails with `timeoutError`.
  Outcome readLine(std::size_t maxBytes,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                   std::string_view timeoutError = "timed out");
  std::string_view line() const { return line_; }
  // Whether the last line ended in a newline (rather than at the end of the stream).
  bool lineTerminated() const { return terminated_; }

 private:
  Outcome fill(std::size_t maxBytes, std::optional<std::chrono::steady_clock::time_point> deadline,
               std::string_view timeoutError);

  int fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;    // first byte not handed out yet
  std::size_t end_ = 0;      // one past the last byte read
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no newline
  bool ended_ = false;
  std::string_view line_;
  bool terminated_ = false;
};

}  // namespace kelvo::bridge
