#pragma once
// The window server: the screen-recording permission and the login session.
// Thread contract: every method may be called from any thread.

#include <optional>

#include "computer/platform/core_foundation.h"

namespace kelvo::platform {

class CoreGraphics {
 public:
  virtual ~CoreGraphics() = default;
  // Whether the helper may record the screen, without asking.
  virtual bool preflightScreenCaptureAccess() = 0;
  // The same answer, but the system may prompt the user when undecided.
  virtual bool requestScreenCaptureAccess() = 0;
  // The current session's dictionary, or nothing outside a graphical session.
  virtual std::optional<CFValue> sessionDictionary() = 0;
};

}  // namespace kelvo::platform
