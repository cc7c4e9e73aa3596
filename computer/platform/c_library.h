#pragma once
// The C library's facts about the helper's own process.
// Thread contract: every method may be called from any thread.

#include <cstdint>

namespace kelvo::platform {

class CLibrary {
 public:
  virtual ~CLibrary() = default;
  // The process that started the helper: the desktop app.
  virtual std::int32_t parentProcess() = 0;
  // Suspends the calling thread.
  virtual void sleepMicroseconds(std::uint32_t microseconds) = 0;
};

}  // namespace kelvo::platform
