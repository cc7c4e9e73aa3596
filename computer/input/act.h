#pragma once
// The "act" request: one step in another app (bring it to the front, click,
// type, press an allowed key, scroll), after a fixed sequence of safety tests.
// Thread contract: main thread.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "computer/platform/accessibility.h"

namespace kelvo {

nlohmann::json act(const nlohmann::json& request);

// The act's safety test: an unlocked screen, no secure keyboard entry, a user
// who is not busy.
void check();

// Whether the point may be used and lies on the app (and, with `within`, on
// that element or inside it).
bool hit(platform::Point point, std::int32_t pid, const platform::Element& within);

}  // namespace kelvo
