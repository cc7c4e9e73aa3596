#pragma once
// The permission and screen-state requests: whether the helper holds the
// Screen Recording and Accessibility permissions, asking for them, and whether
// the screen is locked. None of them can fail.
// Thread contract: stateless; any thread.

#include <nlohmann/json.hpp>

namespace kelvo {

nlohmann::json screenStatus();          // "status"
nlohmann::json screenRequest();         // "request"
nlohmann::json accessibilityStatus();   // "ax-status"
nlohmann::json accessibilityRequest();  // "ax-request"

// True when the screen is locked or this session is not the one on the
// console; also when the session cannot be read at all.
bool screenLocked();

// Whether the system can list windows and picture the screen.
bool captureAvailable();

}  // namespace kelvo
