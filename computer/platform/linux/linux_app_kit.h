#pragma once
// The workspace of an X11 desktop. A running app is a process that owns
// top-level client windows, its process told by the X server. Its identifier
// is the GTK application id when the app declares one, else the id of the
// desktop entry that matches its WM_CLASS, else the WM_CLASS class; its name is
// that entry's Name, else the class. An app's "bundle path" is its desktop
// entry's file. Screens are the X monitors, flipped into the system's space
// (origin at the primary's bottom-left, y upwards), each visible frame without
// the panels the work area leaves out.
// Thread contract: every method may be called from any thread.

#include "computer/platform/app_kit.h"
#include "computer/platform/linux/display_server.h"

namespace kelvo::platform {

class LinuxAppKit final : public AppKit {
 public:
  explicit LinuxAppKit(DisplayServer& display) : display_(display) {}

  std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundle) override;
  std::optional<RunningApplication> runningApplicationWithProcessIdentifier(std::int32_t pid) override;
  std::vector<std::string> applicationsToOpenURL(std::string_view url) override;
  std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override;
  std::optional<CFValue> bundleInfoDictionary(std::string_view bundlePath) override;
  std::vector<Screen> screens() override;
  std::optional<RunningApplication> frontmostApplication() override;
  bool activate(std::int32_t pid) override;

  // Every app with a window, in the order their first windows are stacked, bottom first.
  std::vector<RunningApplication> runningApplications();
  // The app that owns the client window.
  static RunningApplication describe(const ClientWindow& window);

 private:
  DisplayServer& display_;
};

}  // namespace kelvo::platform
