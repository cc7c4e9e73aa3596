/*
 * Turns a byte stream into length-prefixed JSON messages and back. `readFrame` reads the four
 * length bytes, checks the range, lets `readBody` fill the buffer and then validates the JSON.
 * `writeRaw` sends the length and then the body, after swapping an oversized body for a short
 * error.
 */
#include "native-host/framing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kelvo::bridge {
namespace {

// Reads exactly `size` bytes; `got` tells how many arrived before an end.
Outcome readExactly(int fd, char* into, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t count = ::read(fd, into + got, size - got);
    // A signal arrived before any byte did; the same read is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Outcome::failed(std::strerror(errno));
    if (count == 0) return Outcome::end();
    got += static_cast<std::size_t>(count);
  }
  return Outcome::done();
}

}  // namespace

Outcome writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Outcome::failed(std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return Outcome::done();
}

Outcome FrameReader::readFrame() {
  unsigned char word[4];
  std::size_t got = 0;
  Outcome header = readExactly(fd_, reinterpret_cast<char*>(word), sizeof word, got);
  // An end before the first header byte is a clean end between frames; after one to three bytes
  // the frame was cut off, which is a failure.
  if (header.kind == Outcome::Kind::end) return got == 0 ? Outcome::end() : Outcome::failed("unexpected end of input");
  if (!header.ok()) return header;
  // The bytes 2C 01 00 00 give 44 + 1 * 256 = 300. The last byte is widened to unsigned before the
  // shift, since 0x80 or more moved up 24 bits does not fit a signed int.
  std::uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
  // The refused body is left unread, so the stream no longer stands at a frame boundary after this
  // failure.
  if (length == 0 || length > maxIncomingBody) return Outcome::failed("message of " + std::to_string(length) + " bytes");

  Outcome body = readBody(length);
  if (!body.ok()) return body;
  length_ = length;
  // `false` tells simdjson not to copy the input, which is allowed because `readBody` left its
  // padding behind the body.
  if (parser_.parse(buffer_.data(), length_, false).error() != simdjson::SUCCESS) return Outcome::failed("not JSON");
  return Outcome::done();
}

// The buffer grows with the bytes that actually arrive, never ahead of them
// by more than what has come so far: a length that the stream never delivers
// sets no memory aside.
Outcome FrameReader::readBody(std::size_t length) {
  constexpr std::size_t firstPiece = 64 * 1024;
  std::size_t have = 0;
  while (have < length) {
    // A body of 200000 bytes is read up to 65536, then 131072, then 200000: each round at most
    // doubles what has arrived, and `min` stops it at the frame's end.
    std::size_t until = std::min(length, std::max(firstPiece, have * 2));
    // The buffer only grows, so later frames reuse the space of the largest one so far.
    if (buffer_.size() < until + simdjson::SIMDJSON_PADDING) buffer_.resize(until + simdjson::SIMDJSON_PADDING);
    std::size_t got = 0;
    Outcome piece = readExactly(fd_, buffer_.data() + have, until - have, got);
    if (piece.kind == Outcome::Kind::end) return Outcome::failed("unexpected end of input");
    if (!piece.ok()) return piece;
    have = until;
  }
  return Outcome::done();
}

// Uses the shared `parser_`, so the caller must hold `lock_`. The `id` stays null if the body does
// not parse, is not an object or has none; otherwise its JSON form is kept, so a text id keeps its
// quotes.
std::string FrameWriter::replacementFor(std::string_view oversized) {
  std::string id = "null";
  simdjson::padded_string copy(oversized);
  simdjson::dom::element document;
  if (parser_.parse(copy).get(document) == simdjson::SUCCESS && document.is_object()) {
    simdjson::dom::element value;
    if (document["id"].get(value) == simdjson::SUCCESS) id = simdjson::minify(value);
  }
  return R"({"error":{"code":"TOO_LARGE","message":"the message is too large"},"id":)" + id + R"(,"ok":false})";
}

Outcome FrameWriter::writeRaw(std::string_view body) {
  // Held across both writes, so another thread's frame cannot land between this length and its
  // body.
  std::lock_guard guard(lock_);
  // Declared outside the block because `body` may become a view into it and is used until the last
  // write.
  std::string replacement;
  if (body.size() > maxOutgoingBody) {
    replacement = replacementFor(body);
    body = replacement;
  }
  auto length = static_cast<std::uint32_t>(body.size());
  const char word[4] = {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF),
                        static_cast<char>(length >> 16 & 0xFF), static_cast<char>(length >> 24 & 0xFF)};
  Outcome header = writeAll(fd_, {word, sizeof word});
  return header.ok() ? writeAll(fd_, body) : header;
}

Outcome FrameWriter::writeFrame(const nlohmann::json& value) {
  return writeRaw(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace kelvo::bridge
