/*
 * Cuts a byte stream into lines inside one buffer, where the bytes from start_ up to end_ are
 * still to be handed out. readLine searches that range and calls fill for more bytes until it
 * finds a newline, the stream ends or something fails. The line handed out is a view into the
 * buffer, which the next fill may move or reallocate.
 */
#include "native-host/line_reader.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace kelvo::bridge {
namespace {

// The limit counts the newline, so a limit of 65536 is reported as 65535 bytes.
Outcome tooLong(std::size_t maxBytes) {
  return Outcome::failed("line longer than " + std::to_string(maxBytes - 1) + " bytes");
}

}  // namespace

Outcome LineReader::readLine(std::size_t maxBytes, std::optional<std::chrono::steady_clock::time_point> deadline,
                             std::string_view timeoutError) {
  for (;;) {
    const char* from = buffer_.data() + start_;
    if (const void* newline = std::memchr(from + scanned_, '\n', end_ - start_ - scanned_)) {
      std::size_t length = static_cast<const char*>(newline) - from;
      if (length >= maxBytes) return tooLong(maxBytes);
      line_ = {from, length};
      terminated_ = true;
      start_ += length + 1;
      scanned_ = 0;
      return Outcome::done();
    }
    // Remembering what was searched keeps a long line from being scanned again after each read.
    // The count is relative to start_, so it stays right when fill moves the bytes.
    scanned_ = end_ - start_;
    if (ended_) {
      if (scanned_ == 0) return Outcome::end();
      if (scanned_ >= maxBytes) return tooLong(maxBytes);
      line_ = {from, scanned_};
      terminated_ = false;
      start_ = end_;
      scanned_ = 0;
      return Outcome::done();
    }
    Outcome filled = fill(maxBytes, deadline, timeoutError);
    if (!filled.ok()) return filled;
  }
}

Outcome LineReader::fill(std::size_t maxBytes, std::optional<std::chrono::steady_clock::time_point> deadline,
                         std::string_view timeoutError) {
  std::size_t pending = end_ - start_;
  if (pending >= maxBytes) return tooLong(maxBytes);
  if (end_ == buffer_.size()) {
    if (start_ > 0) {  // room at the front: move what is left there
      std::memmove(buffer_.data(), buffer_.data() + start_, pending);
      start_ = 0;
      end_ = pending;
    } else {
      // The buffer is full and smaller than maxBytes here, so this always adds room. Without room,
      // read would be asked for zero bytes and its 0 would pass for the end of the stream.
      buffer_.resize(std::min(buffer_.size() * 2, maxBytes));
    }
  }
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    int waited;
    do {
      // A negative timeout would make poll wait without limit. Zero still accepts bytes that have
      // already arrived.
      waited = ::poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return Outcome::failed(std::string(timeoutError));
  }
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return Outcome::failed(std::strerror(errno));
  if (count == 0) ended_ = true;
  end_ += static_cast<std::size_t>(count);
  return Outcome::done();
}

}  // namespace kelvo::bridge
