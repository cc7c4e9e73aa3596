/*
 * Turns a request into a new calendar event or reminder. The common texts are read first, then
 * createEvent or createReminder checks access, works out the times, picks the calendar through
 * target and saves. Saving is the last step that touches the store, so a request that fails a
 * check leaves nothing behind. The reply names the calendar or list used, which tells the caller
 * where an item without a named one went.
 */
#include "pim/create.h"

#include "common/characters.h"
#include "common/failure.h"
#include "common/unicode_text.h"
#include "common/json_members.h"
#include "pim/access.h"
#include "pim/list.h"

namespace kelvo::pim {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

constexpr std::size_t mostTitleCharacters = 300;
constexpr auto defaultLength = seconds(3600);
constexpr auto longestEvent = seconds(2678400);  // 31 days

std::string title(const Json& request) {
  std::optional<std::string> text = optionalText(request, "title");
  // Trimming serves only the test for blankness. The title is counted and returned as given, so
  // 300 letters and a trailing space are 301 characters and too long.
  bool blank = !text || trimmedHorizontally(*text).empty();
  if (blank || characterCount(*text) > mostTitleCharacters) {
    throw Failure("BAD_PARAMS", "title is needed (at most 300 characters)");
  }
  return *text;
}

// The named calendar (the first of that title) or the default one, which must allow changes.
Calendar target(Helper& helper, EntityType type, const Json& request) {
  CalendarChoice named = calendars(helper.store, type, optionalText(request, "calendar"));
  // front() relies on a choice that is set holding at least one calendar. The default is looked up
  // only when the request leads to no choice.
  std::optional<Calendar> chosen = named ? std::optional<Calendar>(named->front()) : helper.store.defaultCalendar(type);
  bool event = type == EntityType::event;
  if (!chosen) throw Failure("NOT_FOUND", event ? "there is no calendar to add to" : "there is no Reminders list to add to");
  if (!chosen->allowsContentModifications) {
    throw Failure("FORBIDDEN", (event ? "the calendar " : "the list ") + chosen->title + " cannot be changed");
  }
  return *chosen;
}

Json createEvent(Helper& helper, const Json& request, NewEvent event) {
  need(helper.store, EntityType::event);
  std::optional<Instant> start = date(request, "start");
  if (!start) throw Failure("BAD_PARAMS", "start is needed");
  auto allDay = request.find("allDay");
  // Only a JSON true counts; the text "true" or the number 1 leaves the event timed.
  event.allDay = allDay != request.end() && allDay->is_boolean() && allDay->get<bool>();
  std::optional<Instant> end = date(request, "end");
  event.start = *start;
  // Without an end, a timed event lasts one hour. For an all-day event both values are replaced
  // below.
  event.end = end.value_or(*start + defaultLength);
  if (event.allDay) {
    event.start = localDay(request, "start", helper.zone);
    auto endText = request.find("end");
    // Without an end in text form, the event covers its start day only. Equal start and end are
    // therefore valid here, while a timed event from 10:00 to 10:00 is refused.
    event.end = endText != request.end() && endText->is_string() ? localDay(request, "end", helper.zone) : event.start;
    if (event.end < event.start) throw Failure("BAD_PARAMS", "end must not be before start");
  } else if (event.end <= event.start) {
    throw Failure("BAD_PARAMS", "end must be after start");
  }
  // Checked once both forms have their final times. A difference of exactly 2678400 seconds still
  // passes.
  if (event.end - event.start > longestEvent) throw Failure("BAD_PARAMS", "an event of at most 31 days");
  Calendar calendar = target(helper, EntityType::event, request);
  std::string id = helper.store.saveEvent(event, calendar);
  return {{"id", id}, {"calendar", calendar.title}, {"start", isoOut(event.start, helper.zone)},
          {"end", isoOut(event.end, helper.zone)}};
}

Json createReminder(Helper& helper, const Json& request, NewReminder reminder) {
  need(helper.store, EntityType::reminder);
  if (std::optional<Instant> due = date(request, "due")) {
    // The due moment is split in the helper's time zone, because the reminder stores calendar
    // fields and the zone's name instead of an instant. Seconds are dropped: 14:30:45 becomes hour
    // 14, minute 30.
    auto local = helper.zone.local(*due);
    year_month_day day(floor<days>(local));
    // floor rounds towards the past even before 1970, so the time of day is never negative.
    hh_mm_ss time(local - floor<days>(local));
    reminder.due = DueComponents{static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                                 static_cast<int>(static_cast<unsigned>(day.day())),
                                 static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                 helper.zone.identifier()};
  }
  Calendar list = target(helper, EntityType::reminder, request);
  std::string id = helper.store.saveReminder(reminder, list);
  return {{"id", id}, {"list", list.title}};
}

}  // namespace

Json create(Helper& helper, const Json& request) {
  std::string kind = optionalText(request, "kind").value_or("event");
  // The title is checked before access, so a missing title gives BAD_PARAMS even when permission
  // is lacking too.
  std::string name = title(request);
  std::optional<std::string> location = optionalText(request, "location");
  std::optional<std::string> notes = optionalText(request, "notes");
  if (kind == "reminder") return createReminder(helper, request, {name, notes, std::nullopt});
  // The empty times and the false are placeholders that createEvent fills in.
  return createEvent(helper, request, {name, location, notes, {}, {}, false});
}

}  // namespace kelvo::pim
