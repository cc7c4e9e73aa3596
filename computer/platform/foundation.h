#pragma once
// What the helper asks of the operating system itself.
// Thread contract: every method may be called from any thread.

#include <chrono>
#include <optional>
#include <string>

namespace kelvo::platform {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool atLeast(int wantedMajor, int wantedMinor) const {
    return major != wantedMajor ? major > wantedMajor : minor >= wantedMinor;
  }
};

// Why the system cannot list windows and picture them, in the words of an
// error message; the macOS systems before 14 say so.
inline constexpr const char* captureNeedsNewerSystem = "macOS 14 or later is needed";

class Foundation {
 public:
  virtual ~Foundation() = default;
  // Nothing when the system has a screen-capture service; otherwise why not.
  virtual std::optional<std::string> screenCaptureUnavailable() = 0;
  // The wall clock.
  virtual std::chrono::system_clock::time_point now() = 0;
};

}  // namespace kelvo::platform
