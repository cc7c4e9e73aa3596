#include "computer/protocol/response_writer.h"

#include <cerrno>

#include <unistd.h>

namespace kelvo {

void ResponseWriter::send(const nlohmann::json& response) {
  // Text from other apps need not be UTF-8: its bad bytes become U+FFFD rather than cost the answer.
  std::string line = response.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');
  std::lock_guard guard(outLock_);
  writeAll(line);
}

void ResponseWriter::writeAll(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(out_, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the reader has gone; nobody is left to tell
    written += static_cast<std::size_t>(count);
  }
}

}  // namespace kelvo
