/*
 * Asks the platform afresh on each call and puts the answers into small JSON replies. A plain
 * check reports a missing permission as "notDetermined", while a request that ends without it
 * reports "denied".
 */
#include "computer/protocol/permissions.h"

#include "computer/platform/platform.h"

namespace kelvo {

using platform::as;

nlohmann::json screenStatus() {
  bool available = captureAvailable();
  // Preflight only looks; the system's prompt belongs to `screenRequest`.
  bool granted = platform::current().graphics().preflightScreenCaptureAccess();
  return {{"screen", granted ? "full" : "notDetermined"}, {"available", available}, {"locked", screenLocked()}};
}

nlohmann::json screenRequest() {
  return {{"screen", platform::current().graphics().requestScreenCaptureAccess() ? "full" : "denied"}};
}

nlohmann::json accessibilityStatus() {
  return {{"accessibility", platform::current().accessibility().isProcessTrusted() ? "full" : "notDetermined"}};
}

nlohmann::json accessibilityRequest() {
  return {{"accessibility", platform::current().accessibility().isProcessTrustedWithPrompt() ? "full" : "denied"}};
}

bool screenLocked() {
  std::optional<platform::CFValue> session = platform::current().graphics().sessionDictionary();
  // An unreadable session counts as locked, so doubt falls on the side of not using the screen.
  if (!session) return true;
  const platform::CFDictionary* entries = platform::stringKeyedDictionary(*session);
  if (entries == nullptr) return true;
  const bool* locked = as<bool>(platform::entry(*entries, "CGSSessionScreenIsLocked"));
  if (locked != nullptr && *locked) return true;
  const bool* onConsole = as<bool>(platform::entry(*entries, "kCGSSessionOnConsoleKey"));
  // Only an explicit false means off the console. A readable session with neither flag is
  // therefore unlocked.
  return onConsole != nullptr && !*onConsole;
}

bool captureAvailable() { return !platform::current().foundation().screenCaptureUnavailable(); }

}  // namespace kelvo
