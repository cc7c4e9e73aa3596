#pragma once
// The simulated desktop: serves a world file's facts through the platform
// interfaces and reacts as a desktop would (a prompt the user answers with yes
// grants the permission for later checks). When the file is replaced, the next
// call sees the new world, so a test can change the desktop between requests;
// a replacement that does not fit the format ends the helper like a bad start.
// Thread contract: every method may be called from any thread; one lock guards
// the world.

#include <mutex>
#include <string>

#include <sys/stat.h>

#include "computer/platform/platform.h"
#include "computer/platform/sim/world.h"

namespace kelvo::platform {

class SimPlatform final : public Platform, Foundation, Accessibility, CoreGraphics, AppKit, Security, CLibrary {
 public:
  // Throws WorldError when the file cannot be used.
  explicit SimPlatform(std::string worldPath);

  Foundation& foundation() override { return *this; }
  Accessibility& accessibility() override { return *this; }
  CoreGraphics& graphics() override { return *this; }
  AppKit& appKit() override { return *this; }
  Security& security() override { return *this; }
  CLibrary& cLibrary() override { return *this; }

  OperatingSystemVersion operatingSystemVersion() override;
  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  void setMessagingTimeout(double seconds) override;
  bool preflightScreenCaptureAccess() override;
  bool requestScreenCaptureAccess() override;
  std::optional<CFValue> sessionDictionary() override;

  std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundle) override;
  std::optional<RunningApplication> runningApplicationWithProcessIdentifier(std::int32_t pid) override;
  std::vector<std::string> applicationsToOpenURL(std::string_view url) override;
  std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override;
  std::optional<CFValue> bundleInfoDictionary(std::string_view bundlePath) override;

  Code copyGuestWithPid(std::int32_t pid) override;
  StaticCode copyStaticCode(const Code& code) override;
  std::optional<CFValue> copySigningInformation(const StaticCode& code) override;
  bool checkValidity(const Code& code, const Requirement& requirement) override;
  Requirement createRequirement(std::string_view text) override;

  std::int32_t parentProcess() override;

 private:
  struct FileStamp {
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& other) const;
  };
  static std::optional<FileStamp> stampOf(const std::string& path);

  World& current();  // callers hold `lock_`
  const SimBundle* bundleAt(std::string_view path);  // callers hold `lock_`
  static bool prompt(SimPermission& permission);

  std::string path_;
  std::mutex lock_;
  FileStamp stamp_;
  World world_;
  double messagingTimeout_ = 0;
};

}  // namespace kelvo::platform
