#pragma once
// The calendar store: events in calendars, reminders in reminder lists, and
// the user's consent to use them.
// Thread contract: called from the main thread; completions run on a thread
// of the store's own.

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pim/store/authorization.h"
#include "pim/store/instant.h"

namespace kelvo::pim {

using Completion = std::function<void()>;

// A calendar, or a reminder list.
struct Calendar {
  std::string id;
  std::string title;
  bool allowsContentModifications = true;
};

// What all occurrences of an event share.
struct EventDetails {
  std::string identifier;
  std::string title;
  std::string calendar;  // its calendar's title
  std::string location;
  std::string notes;
};

// An event, or one occurrence of a recurring one: frequent events over a long
// period are many thousands, so their details are shared, not copied.
struct EventItem {
  std::shared_ptr<const EventDetails> details;
  Instant start;
  Instant end;
  bool allDay = false;
};

// Whether `one` starts before `other`: the order in which events are listed.
inline bool startsBefore(const EventItem& one, const EventItem& other) { return one.start < other.start; }

// Merges `more` (in order of start) into `found` (in order, at most `most`),
// keeping the first `most`: few and in order however many rules a store holds.
inline void keepEarliest(std::vector<EventItem>& found, std::vector<EventItem> more, std::size_t most) {
  const auto kept = static_cast<std::ptrdiff_t>(found.size());
  found.insert(found.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.begin() + static_cast<std::ptrdiff_t>(std::min(most, more.size()))));
  std::inplace_merge(found.begin(), found.begin() + kept, found.end(), startsBefore);
  if (found.size() > most) found.resize(most);
}

// When a reminder is due, as calendar fields; the time and the zone may be missing.
struct DueComponents {
  int year = 0, month = 0, day = 0;
  std::optional<int> hour, minute;
  std::optional<std::string> timeZone;
};

struct ReminderItem {
  std::string identifier;
  std::string title;
  bool completed = false;
  std::string list;  // its list's title
  std::optional<DueComponents> due;
  std::string notes;
};

struct NewEvent {
  std::string title;
  std::optional<std::string> location, notes;
  Instant start, end;
  bool allDay = false;
};

struct NewReminder {
  std::string title;
  std::optional<std::string> notes;
  std::optional<DueComponents> due;
};

// Calendars to search; none: all of the type.
using CalendarChoice = std::optional<std::vector<Calendar>>;

class EventStore {
 public:
  virtual ~EventStore() = default;
  virtual EventAuthorization authorizationStatus(EntityType type) = 0;
  // Asks the user for full access when undecided; calls `done` once the
  // question is settled, on another thread.
  virtual void requestFullAccess(EntityType type, Completion done) = 0;

  // Every calendar (events) or reminder list (reminders), in the store's order.
  virtual std::vector<Calendar> calendars(EntityType type) = 0;
  virtual std::optional<Calendar> defaultCalendar(EntityType type) = 0;
  // The events, and the occurrences of recurring ones, that overlap the
  // period: the first `most` by start (equal starts in the store's order).
  virtual std::vector<EventItem> events(Instant from, Instant to, const CalendarChoice& in, std::size_t most) = 0;
  // The open reminders due in the period; `done` gets them on another thread.
  virtual void fetchReminders(Instant from, Instant to, const CalendarChoice& in,
                              std::function<void(std::vector<ReminderItem>)> done) = 0;
  // Save a new item into the calendar; they give its identifier and raise the store's error.
  virtual std::string saveEvent(const NewEvent& event, const Calendar& into) = 0;
  virtual std::string saveReminder(const NewReminder& reminder, const Calendar& into) = 0;
};

}  // namespace kelvo::pim
