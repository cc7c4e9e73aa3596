/*
 * Turns the app and signer named in a request into a running process, or throws a Failure whose
 * code tells which gate stopped it. The gates go from permission to parameters, running process,
 * refusal and signature; the last two need the process id that `runningApp` finds.
 */
#include "computer/protocol/approval.h"

#include "computer/platform/platform.h"
#include "common/failure.h"
#include "common/json_members.h"
#include "computer/protocol/identity.h"
#include "computer/protocol/refusal.h"

namespace kelvo {

platform::RunningApplication approvedApp(const nlohmann::json& request) {
  if (!platform::current().accessibility().isProcessTrusted()) {
    throw Failure("PERMISSION_NEEDED",
                  "Kelvo is not allowed to use apps: allow it in System Settings \u203a Privacy & Security \u203a "
                  "Accessibility");
  }
  const std::string* app = textMember(request, "app");
  const std::string* signer = textMember(request, "signer");
  if (app == nullptr || signer == nullptr) throw Failure("BAD_PARAMS", "app and signer are needed");
  std::optional<platform::RunningApplication> running = runningApp(*app);
  if (!running) throw Failure("STALE", "that app is not running any more");
  if (refusedID(*app, running->processIdentifier)) throw Failure("APP_REFUSED", "Kelvo does not use this app");
  // The signer is remembered per process id, so repeated requests to one process compare against
  // the same answer. An app without a localized name goes by its bundle identifier.
  AppIdentity seen = identity(running->processIdentifier, running->bundleIdentifier,
                              running->localizedName.value_or(*app));
  if (seen.signer != *signer) throw Failure("STALE", "the app's signature changed");
  return *running;
}

std::optional<platform::RunningApplication> runningApp(std::string_view bundle) {
  for (platform::RunningApplication& app : platform::current().appKit().runningApplicationsWithBundleIdentifier(bundle)) {
    // With one ended and one live copy in the list, the live one is returned.
    if (!app.terminated) return app;
  }
  return std::nullopt;
}

}  // namespace kelvo
