#pragma once
// The backend for a machine without a desktop: everything fails closed, as the
// helper does on a system it cannot read. No permission is granted, there is no
// session (so the screen counts as locked) and the system is too old for the
// screen-capture operations.
// Thread contract: stateless; any thread.

#include "computer/platform/platform.h"

namespace kelvo::platform {

class NonePlatform final : public Platform, Foundation, Accessibility, CoreGraphics {
 public:
  Foundation& foundation() override { return *this; }
  Accessibility& accessibility() override { return *this; }
  CoreGraphics& graphics() override { return *this; }

  OperatingSystemVersion operatingSystemVersion() override { return {}; }
  bool isProcessTrusted() override { return false; }
  bool isProcessTrustedWithPrompt() override { return false; }
  void setMessagingTimeout(double) override {}
  bool preflightScreenCaptureAccess() override { return false; }
  bool requestScreenCaptureAccess() override { return false; }
  std::optional<CFValue> sessionDictionary() override { return std::nullopt; }
};

}  // namespace kelvo::platform
