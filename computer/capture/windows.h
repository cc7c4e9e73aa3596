#pragma once
// The "windows" request: the windows and displays on screen, with each
// window's app and signer, and a title only for apps the desktop app grants.
// Thread contract: a thread of the request's own; it may wait on the
// screen-capture service for as long as that takes.

#include <nlohmann/json.hpp>

#include "computer/platform/screen_capture_kit.h"

namespace kelvo {

// The screen-capture service's view of the screen; waits without a time-out.
platform::ShareableContent content();

nlohmann::json windows(const nlohmann::json& request);

}  // namespace kelvo
