#pragma once
// Events and reminders in iCalendar files: reading them for a period, with
// recurring events expanded into their occurrences, and writing new ones.

#include <string>
#include <string_view>
#include <vector>

#include "pim/dates.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// The events of one file, and the occurrences of its recurring ones, that
// overlap [from, to]. Floating times and all-day dates are the local zone's.
std::vector<EventItem> eventsIn(std::string_view file, Instant from, Instant to, const LocalZone& zone,
                                const std::string& calendar);

// The open to-dos of one file due within [from, to].
std::vector<ReminderItem> remindersDueIn(std::string_view file, Instant from, Instant to, const LocalZone& zone,
                                         const std::string& list);

// A complete iCalendar file for a new item with that unique identifier.
std::string eventFile(const NewEvent& event, const std::string& uid, const LocalZone& zone);
std::string reminderFile(const NewReminder& reminder, const std::string& uid);

// The iCalendar library warns about broken files on the C stream `stderr`;
// the helper writes nothing there, so the warnings are sent nowhere.
void silenceICalendarWarnings();

// The instant the due components name in the zone, when they name one.
std::optional<Instant> dueInstant(const DueComponents& due, const LocalZone& zone);

}  // namespace kelvo::pim
