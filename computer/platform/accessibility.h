#pragma once
// The accessibility service: whether the helper is trusted to read and drive
// other apps, and how long it waits for them.
// Thread contract: every method may be called from any thread.

namespace kelvo::platform {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether the user has allowed the helper to use accessibility.
  virtual bool isProcessTrusted() = 0;
  // The same answer, but the system prompts the user first when not trusted.
  virtual bool isProcessTrustedWithPrompt() = 0;
  // How long every later accessibility call waits for the other app.
  virtual void setMessagingTimeout(double seconds) = 0;
};

}  // namespace kelvo::platform
