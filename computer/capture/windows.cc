/*
 * Takes one snapshot of the screen from the capture service and turns it into the JSON lists of
 * windows and displays. The request's thread sleeps in content() until the service's callback
 * delivers, then windows() filters and describes what came. Nothing is kept between requests, so
 * an answer reflects its own snapshot.
 */
#include "computer/capture/windows.h"

#include <future>
#include <set>

#include "common/characters.h"
#include "common/failure.h"
#include "computer/platform/platform.h"
#include "computer/protocol/identity.h"
#include "computer/protocol/refusal.h"

namespace kelvo {
namespace {

using Json = nlohmann::json;

constexpr std::size_t mostWindows = 50;
constexpr double smallestWindowSide = 40;  // smaller windows are palettes and decorations
constexpr std::size_t maxTitleCharacters = 200;
constexpr std::size_t maxDescriptionCharacters = 300;

// Entries have the form bundle|signer, the key built in windows(). One entry that is not a string
// voids the whole list, so a malformed request shows no titles rather than some.
std::set<std::string> grantedApps(const Json& request) {
  auto found = request.find("granted");
  if (found == request.end() || !found->is_array()) return {};
  std::set<std::string> granted;
  for (const Json& entry : *found) {
    if (!entry.is_string()) return {};
    granted.insert(entry.get<std::string>());
  }
  return granted;
}

// Layer 0 is the level of ordinary windows; menus, the Dock and overlays sit on others. A window
// without an owner is turned down here, which is what lets windows() dereference owningApplication
// without a test.
bool listable(const platform::SCWindow& window) {
  if (!window.isOnScreen || window.windowLayer != 0) return false;
  if (window.frame.width < smallestWindowSide || window.frame.height < smallestWindowSide) return false;
  if (!window.owningApplication) return false;
  const platform::SCApplication& app = *window.owningApplication;
  return app.processID != platform::current().cLibrary().parentProcess() &&
         app.bundleIdentifier.value_or("") != kelvoBundle;
}

}  // namespace

platform::ShareableContent content() {
  // The callback shares ownership of the promise, so it lives until the answer is set, whichever
  // thread that happens on.
  auto answer = std::make_shared<std::promise<std::pair<std::optional<platform::ShareableContent>, std::optional<std::string>>>>();
  auto arrived = answer->get_future();
  platform::current().screenCaptureKit().getShareableContent(
      [answer](std::optional<platform::ShareableContent> shared, std::optional<std::string> error) {
        answer->set_value({std::move(shared), std::move(error)});
      });
  auto [shared, error] = arrived.get();
  if (shared) return *shared;
  // Permission is looked at only after a failure, to tell a missing grant from another error of
  // the service.
  if (platform::current().graphics().preflightScreenCaptureAccess()) {
    throw Failure("FAILED", firstCharacters(error.value_or("the screen could not be read"), maxDescriptionCharacters));
  }
  throw Failure("PERMISSION_NEEDED",
                "Kelvo is not allowed to see the screen: allow it in System Settings \u203a Privacy & Security \u203a "
                "Screen & System Audio Recording");
}

Json windows(const Json& request) {
  platform::ShareableContent shared = content();
  std::set<std::string> granted = grantedApps(request);
  Json listed = Json::array();
  for (const platform::SCWindow& window : shared.windows) {
    // Counts listed windows, not examined ones: skipped windows use up no places.
    if (listed.size() == mostWindows) break;
    if (!listable(window)) continue;
    const platform::SCApplication& app = *window.owningApplication;
    AppIdentity who = identity(app.processID, app.bundleIdentifier, app.applicationName);
    Json object = {{"app", who.bundle},
                   {"signer", who.signer},
                   {"appName", who.name},
                   {"windowId", window.windowID},
                   {"frame", {window.frame.x, window.frame.y, window.frame.width, window.frame.height}}};
    if (granted.contains(who.bundle + "|" + who.signer) && window.title) {
      object["title"] = firstCharacters(*window.title, maxTitleCharacters);
    }
    listed.push_back(std::move(object));
  }
  Json displays = Json::array();
  for (std::size_t index = 0; index < shared.displays.size(); ++index) {
    const platform::SCDisplay& display = shared.displays[index];
    displays.push_back({{"index", index}, {"id", display.displayID}, {"width", display.width}, {"height", display.height}});
  }
  return {{"windows", listed}, {"displays", displays}};
}

}  // namespace kelvo
