#pragma once
// What every kelvo-pim process does around its one request, whichever store
// answers it.

#include <filesystem>
#include <optional>

#include "pim/dates.h"
#include "pim/store/contact_store.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// Sets the process up and finds the file store's root, which also holds the
// user's consent; without one, answers the request with the failure and
// gives nothing.
std::optional<std::filesystem::path> startRequest();

// Reads the request on standard input, answers it from the stores and writes the response.
void answerRequest(EventStore& store, ContactStore& contacts, const LocalZone& zone);

// Answers the request with a failure, unread.
void answerFailure(const std::string& code, const std::string& message);

}  // namespace kelvo::pim
