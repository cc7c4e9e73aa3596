#pragma once
// The check every request makes before it reads or acts on another app: the
// helper may use apps at all, the request names the app and its signer, the
// app runs, the user allows it, and it is still signed by the same signer.
// Thread contract: any thread (its callers run on the main thread).

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "computer/platform/app_kit.h"

namespace kelvo {

// The running app named by the request's `app` and `signer`; raises the
// request's Failure otherwise.
platform::RunningApplication approvedApp(const nlohmann::json& request);

// The first running, not terminated app with that bundle identifier.
std::optional<platform::RunningApplication> runningApp(std::string_view bundle);

}  // namespace kelvo
