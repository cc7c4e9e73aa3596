#pragma once
// Who signed a running app, decided from its code signature and remembered
// per process for the helper's life.
// Thread contract: any thread. The cache lock is held only for the lookup and
// the store, never while the system checks a signature.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "computer/platform/security.h"

namespace kelvo {

// One running app as the desktop app sees it.
struct AppIdentity {
  std::string bundle;  // empty when the app has none
  std::string signer;  // "apple", a team identifier, "adhoc:…", "invalid:…", "unsigned:PID" or "unknown"
  std::string name;
  bool operator==(const AppIdentity&) const = default;
};

// The first identity computed for the process; `bundle` and `name` are those of
// that first call.
AppIdentity identity(std::int32_t pid, const std::optional<std::string>& bundle, const std::string& name);

// The compiled code requirement, or null when the text does not compile.
platform::Requirement requirement(std::string_view text);

}  // namespace kelvo
