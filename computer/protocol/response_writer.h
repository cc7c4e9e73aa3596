#pragma once
// `send`: writes response lines to standard output. Each line (its JSON text
// and line feed) goes out in one write under `outLock`, so lines never
// interleave. Text that is not valid UTF-8 is written with U+FFFD in place of
// its bad bytes; a closed output (the desktop app gone) is ignored, never a
// signal.
// Thread contract: `send` may be called from any thread.

#include <mutex>

#include <nlohmann/json.hpp>

namespace kelvo {

class ResponseWriter {
 public:
  explicit ResponseWriter(int outputFd) : out_(outputFd) {}
  void send(const nlohmann::json& response);

 private:
  void writeAll(const std::string& bytes);

  int out_;
  std::mutex outLock_;
};

}  // namespace kelvo
