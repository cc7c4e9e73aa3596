#pragma once
// The "list" request: the events, or the open reminders, of a period of at
// most 31 days, sorted by time and capped at 200.

#include <nlohmann/json.hpp>

#include "pim/dispatcher.h"

namespace kelvo::pim {

nlohmann::json list(Helper& helper, const nlohmann::json& request);

// The calendars of the type with that title; none (all of them) for a missing or empty title.
CalendarChoice calendars(EventStore& store, EntityType type, const std::optional<std::string>& title);

// The shared record through which the reminders store hands over its answer.
struct Box {
  std::vector<ReminderItem> items;
};

}  // namespace kelvo::pim
