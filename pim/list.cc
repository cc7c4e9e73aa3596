/*
 * Answers a "list" request: checks the period, resolves the calendar title to a choice of
 * calendars, fetches the entries and turns them into JSON. Events come back directly from the
 * store, whereas reminders arrive through a callback that the request waits for. Both paths cap
 * their entries and report through `more` whether something was left out.
 */
#include "pim/list.h"

#include <algorithm>
#include <memory>
#include <semaphore>

#include "common/failure.h"
#include "common/json_members.h"
#include "pim/access.h"
#include "pim/store/icalendar.h"

namespace kelvo::pim {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

constexpr auto longestPeriod = seconds(2678401);  // 31 days and one second
constexpr std::size_t mostEntries = 200;
constexpr std::size_t locationCharacters = 300;
constexpr std::size_t notesCharacters = 500;
constexpr auto remindersTimeLimit = seconds(25);

// An empty text leaves the member out of the entry altogether.
void addClipped(Json& entry, const char* member, const std::string& text, std::size_t count) {
  if (!text.empty()) entry[member] = *clip(text, count);
}

Json eventEntries(Helper& helper, Instant from, Instant to, const CalendarChoice& in, bool& more) {
  // Asking for one more than the cap shows whether there are others: 201 events set `more` and are
  // cut to 200. The order is the store's own, as nothing sorts here, and each event must have its
  // details set.
  std::vector<EventItem> events = helper.store.events(from, to, in, mostEntries + 1);
  more = events.size() > mostEntries;
  if (more) events.resize(mostEntries);
  Json entries = Json::array();
  for (const EventItem& event : events) {
    const EventDetails& details = *event.details;
    Json entry = {{"id", details.identifier}, {"title", details.title}, {"start", isoOut(event.start, helper.zone)},
                  {"end", isoOut(event.end, helper.zone)}, {"allDay", event.allDay}, {"calendar", details.calendar}};
    addClipped(entry, "location", details.location, locationCharacters);
    addClipped(entry, "notes", details.notes, notesCharacters);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Json reminderEntries(Helper& helper, Instant from, Instant to, const CalendarChoice& in, bool& more) {
  auto box = std::make_shared<Box>();  // shared with a completion that may come too late
  auto delivered = std::make_shared<std::binary_semaphore>(0);
  helper.store.fetchReminders(from, to, in, [box, delivered](std::vector<ReminderItem> items) {
    // The items must be in place before the release, since the waiting side reads them as soon as
    // it wakes.
    box->items = std::move(items);
    delivered->release();
  });
  if (!delivered->try_acquire_for(remindersTimeLimit)) throw Failure("TIMEOUT", "Reminders did not answer in time");
  // The pointers refer into box->items, which must not be changed while they are in use.
  std::vector<std::pair<Instant, ReminderItem*>> keyed;
  for (ReminderItem& reminder : box->items) {
    std::optional<Instant> due = reminder.due ? dueInstant(*reminder.due, helper.zone) : std::nullopt;
    // A reminder without a usable due time gets the largest instant, so it sorts last, and the
    // same value later tells the loop to leave out "due".
    keyed.emplace_back(due.value_or(Instant::max()), &reminder);
  }
  // Sorting comes before the cap, so the earliest 200 are kept. Being stable, it leaves reminders
  // with equal or no due times in the store's order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  more = keyed.size() > mostEntries;
  if (more) keyed.resize(mostEntries);
  Json entries = Json::array();
  for (const auto& [due, reminder] : keyed) {
    Json entry = {{"id", reminder->identifier}, {"title", reminder->title}, {"completed", reminder->completed},
                  {"list", reminder->list}};
    if (due != Instant::max()) entry["due"] = isoOut(due, helper.zone);
    addClipped(entry, "notes", reminder->notes, notesCharacters);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// Giving nothing means no restriction. Titles must match exactly, and several calendars may share
// one, so all matches are returned.
CalendarChoice calendars(EventStore& store, EntityType type, const std::optional<std::string>& title) {
  if (!title || title->empty()) return std::nullopt;
  std::vector<Calendar> named;
  for (const Calendar& calendar : store.calendars(type)) {
    if (calendar.title == *title) named.push_back(calendar);
  }
  if (named.empty()) throw Failure("NOT_FOUND", "no calendar or list called " + *title);
  return named;
}

Json list(Helper& helper, const Json& request) {
  std::string kind = optionalText(request, "kind").value_or("event");
  const char* period = "from and to are needed, to after from";
  std::optional<Instant> from = date(request, "from");
  if (!from) throw Failure("BAD_PARAMS", period);
  std::optional<Instant> to = date(request, "to");
  if (!to || *to <= *from) throw Failure("BAD_PARAMS", period);
  if (*to - *from > longestPeriod) throw Failure("BAD_PARAMS", "at most 31 days at a time");
  EntityType type = kind == "reminder" ? EntityType::reminder : EntityType::event;
  // Access is checked before calendars or entries are asked for.
  need(helper.store, type);
  CalendarChoice in = calendars(helper.store, type, optionalText(request, "calendar"));
  Json titles = Json::array();
  // These are the titles of all calendars of the type, not just the chosen ones.
  for (const Calendar& calendar : helper.store.calendars(type)) titles.push_back(calendar.title);
  bool more = false;
  Json items = type == EntityType::event ? eventEntries(helper, *from, *to, in, more)
                                         : reminderEntries(helper, *from, *to, in, more);
  return {{"kind", kind}, {"items", items}, {"more", more}, {"calendars", titles}, {"timeZone", helper.zone.identifier()}};
}

}  // namespace kelvo::pim
