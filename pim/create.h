#pragma once
// The "create" request: one new event in a calendar, or one new reminder in a
// list, after strict checks of the request; only into calendars that allow changes.

#include <nlohmann/json.hpp>

#include "pim/dispatcher.h"

namespace kelvo::pim {

nlohmann::json create(Helper& helper, const nlohmann::json& request);

}  // namespace kelvo::pim
