#pragma once
// The user's consent: the "status" and "request" operations, and the check
// that list and create make before they touch events or reminders.
// Thread contract: main thread; completions of the store only signal.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "pim/store/contact_store.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// The latest moment any request for access waits for the user.
extern std::chrono::steady_clock::time_point askDeadline;

// How long after start-up the helper gives up waiting for the user's answers.
inline constexpr auto askWindow = std::chrono::seconds(580);

std::string statusName(EventStore& store, EntityType type);
std::string contactsStatus(ContactStore& store);

// The "status" payload: the three access states.
nlohmann::json status(EventStore& store, ContactStore& contacts);

// The "request" operation: asks the user for the area ("calendar" or
// "contacts"), waits for the answers until `askDeadline`, and answers the
// states then.
nlohmann::json request(EventStore& store, ContactStore& contacts, const std::string& area);

// Starts one request for access and waits until it completes or `askDeadline` passes.
void wait(const std::function<void(Completion)>& step);

// Raises PERMISSION_NEEDED unless the user gave full access to the type.
void need(EventStore& store, EntityType type);

}  // namespace kelvo::pim
