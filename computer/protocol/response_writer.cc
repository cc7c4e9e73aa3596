#include "computer/protocol/response_writer.h"

#include <cerrno>

#include <unistd.h>

namespace kelvo {

void ResponseWriter::send(const nlohmann::json& response) {
  std::string line;
  try {
    line = response.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // e.g. text that is not UTF-8: the request goes unanswered
  }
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
