#include "pim/store/icalendar.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <unicode/vtzone.h>

#include "pim/store/recurrence.h"

namespace kelvo::pim {
namespace {

using namespace std::chrono;

struct ComponentDeleter {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// libical trims the white space around every property's value, but the texts
// the helper shows are to read exactly as stored. So each of their values is
// marked at both ends, before parsing, with a character libical keeps, and
// the marks are taken off again when the value is read.
constexpr std::string_view valueMark = "\uE000";
constexpr std::string_view markedProperties[] = {"SUMMARY", "LOCATION", "DESCRIPTION"};

// The file's lines, unfolded (a line break followed by one space or tab continues the line).
std::vector<std::string> unfoldedLines(std::string_view file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    std::string_view line = file.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!lines.empty() && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      lines.back().append(line.substr(1));
    } else {
      lines.emplace_back(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool marked(std::string_view line) {
  std::size_t nameEnd = line.find_first_of(";:");
  if (nameEnd == std::string_view::npos) return false;
  std::string name(line.substr(0, nameEnd));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return std::find(std::begin(markedProperties), std::end(markedProperties), name) != std::end(markedProperties);
}

// Where the value begins: after the first colon outside quoted parameter values.
std::size_t valueStart(std::string_view line) {
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '"') quoted = !quoted;
    if (line[at] == ':' && !quoted) return at + 1;
  }
  return std::string_view::npos;
}

Component parse(std::string_view file) {
  std::string text;
  for (std::string& line : unfoldedLines(file)) {
    std::size_t value = marked(line) ? valueStart(line) : std::string_view::npos;
    if (value != std::string_view::npos) {
      line.insert(value, valueMark);
      line.append(valueMark);
    }
    text += line;
    text += "\r\n";
  }
  return Component(icalparser_parse_string(text.c_str()));
}

std::string text(const char* value) { return value ? value : ""; }

std::string unescapedText(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return "";
  icalvalue* value = icalproperty_get_value(property);
  std::string found = value && icalvalue_isa(value) == ICAL_TEXT_VALUE ? text(icalvalue_get_text(value)) : "";
  if (found.starts_with(valueMark)) found.erase(0, valueMark.size());
  if (found.ends_with(valueMark)) found.erase(found.size() - valueMark.size());
  return found;
}

// How long each occurrence lasts: seconds for timed events, days for all-day ones.
struct Length {
  seconds timed{0};
  int days = 1;
};

Length lengthOf(icalcomponent* event, const icaltimetype& start, const LocalZone& zone) {
  Length length;
  icaltimetype end = icalcomponent_get_dtend(event);
  if (icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY) != nullptr && !icaltime_is_null_time(end)) {
    if (start.is_date) {
      length.days = std::max(1, static_cast<int>((sys_days(year(end.year) / end.month / end.day) -
                                                  sys_days(year(start.year) / start.month / start.day))
                                                     .count()));
    } else {
      std::optional<Instant> from = instantOf(start, zone), to = instantOf(end, zone);
      if (from && to && *to > *from) length.timed = duration_cast<seconds>(*to - *from);
    }
  } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    int total = icaldurationtype_as_int(icalproperty_get_duration(duration));
    if (start.is_date) {
      length.days = std::max(1, total / 86400);
    } else {
      length.timed = seconds(std::max(0, total));
    }
  }
  return length;
}

Instant endOf(const icaltimetype& start, Instant startInstant, const Length& length, const LocalZone& zone) {
  if (!start.is_date) return startInstant + length.timed;
  year_month_day next = sys_days(year(start.year) / start.month / start.day) + days(length.days);
  return zone.midnight(static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
                       static_cast<int>(static_cast<unsigned>(next.day())))
      .value_or(startInstant + days(length.days));
}

bool overlaps(Instant start, Instant end, Instant from, Instant to) {
  return start <= to && (end > from || (end == start && start >= from));
}

std::shared_ptr<const EventDetails> details(icalcomponent* event, const std::string& calendar) {
  return std::make_shared<const EventDetails>(EventDetails{
      text(icalcomponent_get_uid(event)), unescapedText(event, ICAL_SUMMARY_PROPERTY), calendar,
      unescapedText(event, ICAL_LOCATION_PROPERTY), unescapedText(event, ICAL_DESCRIPTION_PROPERTY)});
}

bool cancelled(icalcomponent* component) { return icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED; }

// Occurrences starting before this cannot reach into a period from `from`.
Instant earliestReaching(Instant from, const icaltimetype& start, const Length& length) {
  return start.is_date ? from - days(length.days) : from - length.timed;
}

}  // namespace

std::vector<EventItem> eventsIn(std::string_view file, Instant from, Instant to, const LocalZone& zone,
                                const std::string& calendar) {
  Component root = parse(file);
  if (!root) return {};
  // A file may hold several events, each with its overrides, told apart by their UID.
  std::vector<icalcomponent*> masters;
  std::set<std::string> mastered;
  std::map<std::pair<std::string, Instant>, icalcomponent*> overrides;  // by the occurrence they replace
  for (icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); event != nullptr;
       event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    std::string uid = text(icalcomponent_get_uid(event));
    icaltimetype replaced = icalcomponent_get_recurrenceid(event);
    if (icaltime_is_null_time(replaced)) {
      if (mastered.insert(uid).second) masters.push_back(event);
    } else if (std::optional<Instant> at = instantOf(replaced, zone)) {
      overrides[{uid, *at}] = event;
    }
  }
  std::vector<EventItem> found;
  auto add = [&](const std::shared_ptr<const EventDetails>& event, const Occurrence& occurrence, const Length& length) {
    const Instant begins = occurrence.at;
    Instant ends = occurrence.end ? std::max(begins, instantOf(*occurrence.end, zone).value_or(begins))
                                  : endOf(occurrence.start, begins, length, zone);
    if (overlaps(begins, ends, from, to)) found.push_back({event, begins, ends, occurrence.start.is_date != 0});
  };
  for (icalcomponent* master : masters) {
    if (cancelled(master)) continue;
    const std::shared_ptr<const EventDetails> shared = details(master, calendar);
    icaltimetype start = icalcomponent_get_dtstart(master);
    Length length = lengthOf(master, start, zone);
    for (const Occurrence& occurrence : occurrences(master, earliestReaching(from, start, length), to, zone)) {
      if (overrides.contains({shared->identifier, occurrence.at})) continue;  // replaced below
      add(shared, occurrence, length);
    }
  }
  for (const auto& [replaced, event] : overrides) {
    icaltimetype start = icalcomponent_get_dtstart(event);
    std::optional<Instant> at = instantOf(start, zone);
    if (at && !cancelled(event)) add(details(event, calendar), {start, *at, std::nullopt}, lengthOf(event, start, zone));
  }
  std::stable_sort(found.begin(), found.end(), startsBefore);
  return found;
}

void silenceICalendarWarnings() {
  // The C library lets a program point its standard streams elsewhere; the
  // descriptor stays as it is, for anything that writes to it directly.
  static FILE* const nowhere = std::fopen("/dev/null", "w");
  if (nowhere != nullptr) stderr = nowhere;
}

std::optional<Instant> dueInstant(const DueComponents& due, const LocalZone& zone) {
  if (due.timeZone == "UTC") {
    year_month_day day{year(due.year), month(static_cast<unsigned>(due.month)), std::chrono::day(static_cast<unsigned>(due.day))};
    if (!day.ok()) return std::nullopt;
    return Instant(sys_days(day)) + hours(due.hour.value_or(0)) + minutes(due.minute.value_or(0));
  }
  LocalZone dueZone = due.timeZone ? LocalZone(*due.timeZone) : zone;
  return dueZone.instant(due.year, due.month, due.day, due.hour.value_or(0), due.minute.value_or(0), 0);
}

namespace {

// The zone's name in the time-zone database: its location, else its TZID or
// the end of it ("/mozilla.org/20050126_1/Europe/Berlin"); nothing when the
// zone is one that only the file defines.
std::optional<std::string> databaseName(icaltimezone* zone) {
  // Asking a built-in zone for its TZID loads its definition, which replaces
  // the zone's other texts: it is asked first, and both are copied.
  const std::string tzid = text(icaltimezone_get_tzid(zone));
  const std::string location = text(icaltimezone_get_location(zone));
  for (const std::string& candidate : {location, tzid}) {
    for (std::string_view name = candidate; !name.empty();) {
      if (LocalZone::known(std::string(name))) return std::string(name);
      std::size_t slash = name.find('/', 1);
      name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    }
  }
  return std::nullopt;
}

// The due time's calendar fields and zone; a time in a zone that only the
// file defines is turned into UTC by that definition.
DueComponents dueComponents(icaltimetype due) {
  if (due.is_date) return {due.year, due.month, due.day};
  std::optional<std::string> zoneName;
  if (icaltime_is_utc(due)) {
    zoneName = "UTC";
  } else if (due.zone != nullptr) {
    zoneName = databaseName(const_cast<icaltimezone*>(due.zone));
    if (!zoneName) {
      due = icaltime_convert_to_zone(due, icaltimezone_get_utc_timezone());
      zoneName = "UTC";
    }
  }
  return {due.year, due.month, due.day, due.hour, due.minute, zoneName};
}

}  // namespace

std::vector<ReminderItem> remindersDueIn(std::string_view file, Instant from, Instant to, const LocalZone& zone,
                                         const std::string& list) {
  Component root = parse(file);
  if (!root) return {};
  std::vector<ReminderItem> found;
  for (icalcomponent* todo = icalcomponent_get_first_component(root.get(), ICAL_VTODO_COMPONENT); todo != nullptr;
       todo = icalcomponent_get_next_component(root.get(), ICAL_VTODO_COMPONENT)) {
    icalproperty_status status = icalcomponent_get_status(todo);
    bool done = status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED ||
                icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY) != nullptr;
    icaltimetype due = icalcomponent_get_due(todo);
    if (done || icaltime_is_null_time(due) || !icaltime_is_valid_time(due)) continue;
    DueComponents components = dueComponents(due);
    // Chosen by the instant the answer shows, which names the zone rather than
    // expanding the definition every file carries along, year by year.
    std::optional<Instant> at = dueInstant(components, zone);
    if (!at || *at < from || *at > to) continue;
    found.push_back({text(icalcomponent_get_uid(todo)), unescapedText(todo, ICAL_SUMMARY_PROPERTY), false, list,
                     components, unescapedText(todo, ICAL_DESCRIPTION_PROPERTY)});
  }
  return found;
}

namespace {

icaltimetype utcTime(Instant instant) {
  return icaltime_from_timet_with_zone(static_cast<time_t>(floor<seconds>(instant).time_since_epoch().count()), 0,
                                       icaltimezone_get_utc_timezone());
}

icaltimetype localDate(Instant instant, const LocalZone& zone) {
  year_month_day day(floor<days>(zone.local(instant)));
  icaltimetype date = icaltime_null_date();
  date.year = static_cast<int>(day.year());
  date.month = static_cast<int>(static_cast<unsigned>(day.month()));
  date.day = static_cast<int>(static_cast<unsigned>(day.day()));
  return date;
}

// The VTIMEZONE of a zone of the time-zone database, under its plain name
// (TZID:Europe/Berlin), with the rules in force around that instant, as
// other calendar programs write it; nothing for a zone the database lacks.
icalcomponent* zoneDefinition(const std::string& name, std::optional<Instant> around) {
  if (!LocalZone::known(name)) return nullptr;
  std::unique_ptr<icu::VTimeZone> zone(icu::VTimeZone::createVTimeZoneByID(icu::UnicodeString::fromUTF8(name)));
  icu::UnicodeString written;
  UErrorCode status = U_ZERO_ERROR;
  const Instant at = around.value_or(time_point_cast<microseconds>(system_clock::now()));
  zone->writeSimple(static_cast<UDate>(duration_cast<milliseconds>(at.time_since_epoch()).count()), written, status);
  if (U_FAILURE(status)) return nullptr;
  std::string text;
  written.toUTF8String(text);
  icalcomponent* definition = icalparser_parse_string(text.c_str());
  if (definition != nullptr && icalcomponent_isa(definition) != ICAL_VTIMEZONE_COMPONENT) {
    icalcomponent_free(definition);
    return nullptr;
  }
  return definition;
}

// The item in a calendar file, with the definition of the zone it names, if any.
std::string calendarFile(icalcomponent* item, icalcomponent* zone = nullptr) {
  Component calendar(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                         icalproperty_new_prodid("-//Kelvo//kelvo-pim//EN"), nullptr));
  if (zone != nullptr) icalcomponent_add_component(calendar.get(), zone);
  icalcomponent_add_component(calendar.get(), item);
  char* written = icalcomponent_as_ical_string_r(calendar.get());
  std::string file = written ? written : "";
  std::free(written);
  return file;
}

void addText(icalcomponent* item, icalproperty* (*make)(const char*), const std::optional<std::string>& value) {
  if (value && !value->empty()) icalcomponent_add_property(item, make(value->c_str()));
}

}  // namespace

std::string eventFile(const NewEvent& event, const std::string& uid, const LocalZone& zone) {
  icalcomponent* item = icalcomponent_new_vevent();
  icalcomponent_add_property(item, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(item, icalproperty_new_dtstamp(utcTime(time_point_cast<microseconds>(system_clock::now()))));
  icalcomponent_add_property(item, icalproperty_new_summary(event.title.c_str()));
  if (event.allDay) {
    icaltimetype start = localDate(event.start, zone);
    icaltimetype end = localDate(event.end, zone);
    icaltime_adjust(&end, 1, 0, 0, 0);  // the end day is the last day: the file's end is exclusive
    icalcomponent_add_property(item, icalproperty_new_dtstart(start));
    icalcomponent_add_property(item, icalproperty_new_dtend(end));
  } else {
    icalcomponent_add_property(item, icalproperty_new_dtstart(utcTime(event.start)));
    icalcomponent_add_property(item, icalproperty_new_dtend(utcTime(event.end)));
  }
  addText(item, icalproperty_new_location, event.location);
  addText(item, icalproperty_new_description, event.notes);
  return calendarFile(item);
}

std::string reminderFile(const NewReminder& reminder, const std::string& uid) {
  icalcomponent* item = icalcomponent_new_vtodo();
  icalcomponent_add_property(item, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(item, icalproperty_new_dtstamp(utcTime(time_point_cast<microseconds>(system_clock::now()))));
  icalcomponent_add_property(item, icalproperty_new_summary(reminder.title.c_str()));
  icalcomponent_add_property(item, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
  icalcomponent* zone = nullptr;
  if (reminder.due) {
    icaltimetype due = icaltime_null_time();
    due.year = reminder.due->year, due.month = reminder.due->month, due.day = reminder.due->day;
    due.hour = reminder.due->hour.value_or(0), due.minute = reminder.due->minute.value_or(0);
    const std::string zoneName = reminder.due->timeZone.value_or("");
    if (zoneName == "UTC" || zoneName == "Etc/UTC") due.zone = icaltimezone_get_utc_timezone();
    icalproperty* property = icalproperty_new_due(due);
    if (due.zone == nullptr && !zoneName.empty()) zone = zoneDefinition(zoneName, dueInstant(*reminder.due, LocalZone(zoneName)));
    if (zone != nullptr) icalproperty_add_parameter(property, icalparameter_new_tzid(zoneName.c_str()));
    icalcomponent_add_property(item, property);
  }
  addText(item, icalproperty_new_description, reminder.notes);
  return calendarFile(item, zone);
}

}  // namespace kelvo::pim
