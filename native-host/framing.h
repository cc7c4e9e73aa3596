#pragma once
// The browser's native-messaging frames: a 32-bit little-endian length, then
// that many bytes of JSON. Bodies from the browser are checked for JSON and
// passed on untouched; bodies to the browser over 1 MiB, which the browser
// would drop, are replaced by a small error naming the message's `id`.
// Thread contract: a FrameReader belongs to one thread. A FrameWriter may be
// shared: each frame is written whole under its lock.

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "native-host/outcome.h"

namespace kelvo::bridge {

// Largest body the bridge takes from the browser: the browser's own limit for
// messages to a host.
inline constexpr std::uint32_t maxIncomingBody = 64 * 1024 * 1024;
// Largest body the browser takes from a host.
inline constexpr std::size_t maxOutgoingBody = 1024 * 1024;

class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  // Reads one frame. On success `body()` holds its bytes until the next call;
  // a stream that ends between frames ends cleanly.
  Outcome readFrame();
  std::string_view body() const { return {buffer_.data(), length_}; }

 private:
  Outcome readBody(std::size_t length);

  int fd_;
  std::vector<char> buffer_;  // the body plus the padding the JSON validator reads ahead into
  std::size_t length_ = 0;
  simdjson::dom::parser parser_;
};

class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}

  Outcome writeRaw(std::string_view body);
  Outcome writeFrame(const nlohmann::json& value);

 private:
  std::string replacementFor(std::string_view oversized);

  int fd_;
  std::mutex lock_;
  simdjson::dom::parser parser_;
};

// Writes all bytes, as many write calls as the stream needs.
Outcome writeAll(int fd, std::string_view bytes);

}  // namespace kelvo::bridge
