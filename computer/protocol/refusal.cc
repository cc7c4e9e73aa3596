/*
 * Decides which apps the helper must leave alone. `refusedRequest` takes the exact and prefix
 * lists from a request, adds the apps that open web links, and stores the result through
 * `setRefused`. `refusedID` then weighs an app against fixed rules first and those stored lists
 * last. Identifiers are lower-cased both when stored and when looked up, so the lists match in any
 * case.
 */
#include "computer/protocol/refusal.h"

#include <mutex>

#include "common/unicode_text.h"
#include "computer/platform/platform.h"

namespace kelvo {
namespace {

using Json = nlohmann::json;

// Any link of each scheme serves: only the scheme decides which apps the system offers.
constexpr std::string_view webProbes[] = {"https://example.com/", "http://example.com/"};

// Guards the two lists and the flag together, so a reader cannot pair a new exact list with an old
// prefix list.
std::mutex refusedLock;
std::set<std::string> refusedExact;
std::vector<std::string> refusedPrefix;
// Until lists have been set, `refusedID` refuses every app.
bool refusedKnown = false;

// A list of strings from the request, lower-cased; empty when the member is
// missing, not an array, or holds anything but strings.
std::vector<std::string> lowercasedList(const Json& request, const char* member) {
  auto found = request.find(member);
  if (found == request.end() || !found->is_array()) return {};
  std::vector<std::string> entries;
  for (const Json& entry : *found) {
    if (!entry.is_string()) return {};
    entries.push_back(lowercased(entry.get_ref<const std::string&>()));
  }
  return entries;
}

bool startsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

Json refusedRequest(const Json& request) {
  std::vector<std::string> exactList = lowercasedList(request, "exact");
  std::set<std::string> exact(exactList.begin(), exactList.end());
  exact.merge(webHandlers());
  std::vector<std::string> prefix = lowercasedList(request, "prefix");
  // The sizes are taken before the moves below empty the lists. "exact" counts distinct entries
  // with the web handlers merged in: "A.b" and "a.b" plus two other handlers give 3.
  Json payload = {{"exact", exact.size()}, {"prefix", prefix.size()}};
  setRefused(std::move(exact), std::move(prefix));
  return payload;
}

void setRefused(std::set<std::string> exact, std::vector<std::string> prefix) {
  std::lock_guard guard(refusedLock);
  // New lists replace the old ones outright; nothing carries over from an earlier call.
  refusedExact = std::move(exact);
  refusedPrefix = std::move(prefix);
  refusedKnown = true;
}

bool refusedID(std::string_view bundle, std::int32_t pid) {
  if (pid == platform::current().cLibrary().parentProcess()) return true;
  if (bundle == kelvoBundle) return true;
  // The system is asked about the process before the lock is taken, so a slow answer does not hold
  // up other threads.
  if (iosApp(pid)) return true;
  std::string lowered = lowercased(bundle);
  std::lock_guard guard(refusedLock);
  // The prefix "com.example." refuses "Com.Example.Notes". An empty prefix would refuse every app,
  // since all text starts with it.
  return !refusedKnown || refusedExact.contains(lowered) || startsWithAny(lowered, refusedPrefix);
}

bool iosApp(std::int32_t pid) {
  platform::AppKit& appKit = platform::current().appKit();
  std::optional<platform::RunningApplication> app = appKit.runningApplicationWithProcessIdentifier(pid);
  // A process that is not found, or has no bundle path, is not counted as an iOS app.
  if (!app || !app->bundlePath) return false;
  const std::string& path = *app->bundlePath;
  // The path alone can settle it, which spares reading the bundle's information.
  if (path.find("/Wrapper/") != std::string::npos || path.find("/WrappedBundle/") != std::string::npos) return true;
  std::optional<platform::CFValue> read = appKit.bundleInfoDictionary(path);
  const platform::CFDictionary* info = read ? platform::stringKeyedDictionary(*read) : nullptr;
  if (info == nullptr) return false;
  const bool* requiresPhone = platform::as<bool>(platform::entry(*info, "LSRequiresIPhoneOS"));
  // The phone flag must be true, but the device family counts by its mere presence, whatever its
  // value.
  return (requiresPhone && *requiresPhone) || platform::entry(*info, "UIDeviceFamily") != nullptr;
}

std::set<std::string> webHandlers() {
  platform::AppKit& appKit = platform::current().appKit();
  std::set<std::string> handlers;
  for (std::string_view probe : webProbes) {
    for (const std::string& path : appKit.applicationsToOpenURL(probe)) {
      // An app offered for both schemes enters the set once, and one without a bundle identifier
      // is left out.
      if (std::optional<std::string> bundle = appKit.bundleIdentifier(path)) handlers.insert(lowercased(*bundle));
    }
  }
  return handlers;
}

}  // namespace kelvo
