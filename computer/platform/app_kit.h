#pragma once
// The workspace: running apps, app bundles on disk, and which apps the system
// would open a link with.
// Thread contract: every method may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/platform/core_foundation.h"
#include "computer/platform/geometry.h"

namespace kelvo::platform {

// One running app as the workspace reports it at the moment it is asked.
struct RunningApplication {
  std::int32_t processIdentifier = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  bool terminated = false;
  std::optional<std::string> bundlePath;  // where its bundle lies on disk
};

// One display, in the system's screen space: origin at the bottom-left corner
// of the primary screen, y growing upwards.
struct Screen {
  Rect frame;
  Rect visibleFrame;  // the frame without the menu bar and the Dock
};

class AppKit {
 public:
  virtual ~AppKit() = default;
  // Every running app with that bundle identifier, in the system's order.
  virtual std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundle) = 0;
  virtual std::optional<RunningApplication> runningApplicationWithProcessIdentifier(std::int32_t pid) = 0;
  // The bundle paths of every app that can open the link.
  virtual std::vector<std::string> applicationsToOpenURL(std::string_view url) = 0;
  // The bundle at that path: its identifier, and its information dictionary.
  // Nothing when there is no bundle there or it cannot be read.
  virtual std::optional<std::string> bundleIdentifier(std::string_view bundlePath) = 0;
  virtual std::optional<CFValue> bundleInfoDictionary(std::string_view bundlePath) = 0;
  // The displays; the first is the primary one, which holds the menu bar.
  virtual std::vector<Screen> screens() = 0;
  // The app in front, which gets the keyboard.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // Brings the app to the front; false when it cannot be.
  virtual bool activate(std::int32_t pid) = 0;
};

}  // namespace kelvo::platform
