#pragma once
// The helper's one request: checks the input, runs the operation it names and
// builds the response; `write` puts the response on standard output.

#include <string_view>

#include <nlohmann/json.hpp>

#include "pim/dates.h"
#include "pim/store/contact_store.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// What every operation works with, made once at start-up.
struct Helper {
  EventStore& store;
  ContactStore& contactStore;
  LocalZone zone;  // the user's time zone when the helper started
};

// The response to the whole of standard input.
nlohmann::json respond(Helper& helper, std::string_view input);

// The failure response.
nlohmann::json failure(const std::string& code, const std::string& message);

// Writes the response as one line; text that is not UTF-8 with U+FFFD in place of its bad bytes.
void write(const nlohmann::json& response);

}  // namespace kelvo::pim
