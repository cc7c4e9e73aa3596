#pragma once
// The "contacts" request: people found by name, e-mail address or phone
// number, with their organization, e-mail addresses and phone numbers.

#include <nlohmann/json.hpp>

#include "pim/dispatcher.h"

namespace kelvo::pim {

nlohmann::json contacts(Helper& helper, const nlohmann::json& request);

}  // namespace kelvo::pim
