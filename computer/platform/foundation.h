#pragma once
// What the helper asks of the operating system itself.
// Thread contract: every method may be called from any thread.

#include <chrono>

namespace kelvo::platform {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool atLeast(int wantedMajor, int wantedMinor) const {
    return major != wantedMajor ? major > wantedMajor : minor >= wantedMinor;
  }
};

class Foundation {
 public:
  virtual ~Foundation() = default;
  virtual OperatingSystemVersion operatingSystemVersion() = 0;
  // The wall clock.
  virtual std::chrono::system_clock::time_point now() = 0;
};

}  // namespace kelvo::platform
