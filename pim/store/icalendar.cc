#include "pim/store/icalendar.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

extern "C" {
#include <libical/ical.h>
}

namespace kelvo::pim {
namespace {

using namespace std::chrono;

// A rule without an end is followed up to the period's end; this bounds rules
// whose occurrences never reach it (or that libical cannot step through).
// Fuzz builds bound it lower, so that hostile rules cost milliseconds, not seconds.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int mostOccurrencesExamined = 200;
#else
constexpr int mostOccurrencesExamined = 100000;
#endif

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

Instant fromSeconds(time_t seconds) { return Instant(duration_cast<microseconds>(std::chrono::seconds(seconds))); }

// The instant of a time as the file writes it: in its zone, in UTC, or
// floating (the local zone); a date is its local midnight.
std::optional<Instant> instantOf(const icaltimetype& time, const LocalZone& zone) {
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  if (time.is_date) return zone.midnight(time.year, time.month, time.day);
  if (icaltime_is_utc(time)) return fromSeconds(icaltime_as_timet(time));
  if (time.zone != nullptr) return fromSeconds(icaltime_as_timet_with_zone(time, time.zone));
  return zone.instant(time.year, time.month, time.day, time.hour, time.minute, time.second);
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

EventItem item(icalcomponent* event, Instant start, Instant end, bool allDay, const std::string& calendar) {
  return {text(icalcomponent_get_uid(event)), unescapedText(event, ICAL_SUMMARY_PROPERTY), start, end, allDay, calendar,
          unescapedText(event, ICAL_LOCATION_PROPERTY), unescapedText(event, ICAL_DESCRIPTION_PROPERTY)};
}

bool cancelled(icalcomponent* component) { return icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED; }

// Occurrences starting before this cannot reach into a period from `from`.
Instant earliestReaching(Instant from, const Length& length) { return from - length.timed - days(length.days); }

// A wall-clock time read as if it were UTC, which is within a day of its
// instant in any zone.
Instant asIfUtc(const icaltimetype& time) {
  return Instant(sys_days(year(time.year) / time.month / time.day) + hours(time.hour) + minutes(time.minute) +
                 seconds(time.second));
}

// The starts of a master event's occurrences up to `to`, leaving out those of
// its rule well before `earliest`: its rule, its extra dates, less its exceptions.
std::vector<icaltimetype> occurrenceStarts(icalcomponent* master, const icaltimetype& start, Instant earliest,
                                           Instant to, const LocalZone& zone) {
  std::vector<icaltimetype> starts;
  icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY);
  if (rule == nullptr) {
    starts.push_back(start);
  } else {
    // A rule begun long ago has most of its occurrences before the period:
    // those plainly too early are passed over without asking the zone.
    const Instant plainlyTooEarly = earliest - days(2);
    icalrecur_iterator* iterator = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
    for (int examined = 0; iterator != nullptr && examined < mostOccurrencesExamined; ++examined) {
      icaltimetype next = icalrecur_iterator_next(iterator);
      if (icaltime_is_null_time(next)) break;
      if (asIfUtc(next) < plainlyTooEarly) continue;
      next.zone = start.zone;
      std::optional<Instant> at = instantOf(next, zone);
      if (!at || *at > to) break;
      starts.push_back(next);
    }
    if (iterator != nullptr) icalrecur_iterator_free(iterator);
  }
  for (icalproperty* extra = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); extra != nullptr;
       extra = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    icaltimetype time = icalproperty_get_rdate(extra).time;
    if (time.zone == nullptr && !icaltime_is_utc(time)) time.zone = start.zone;
    if (!icaltime_is_null_time(time)) starts.push_back(time);
  }
  std::vector<Instant> excluded;
  for (icalproperty* exception = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); exception != nullptr;
       exception = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
    icaltimetype time = icalproperty_get_exdate(exception);
    if (time.zone == nullptr && !icaltime_is_utc(time)) time.zone = start.zone;
    if (std::optional<Instant> at = instantOf(time, zone)) excluded.push_back(*at);
  }
  std::erase_if(starts, [&](const icaltimetype& time) {
    std::optional<Instant> at = instantOf(time, zone);
    return !at || std::find(excluded.begin(), excluded.end(), *at) != excluded.end();
  });
  return starts;
}

}  // namespace

std::vector<EventItem> eventsIn(std::string_view file, Instant from, Instant to, const LocalZone& zone,
                                const std::string& calendar) {
  Component root = parse(file);
  if (!root) return {};
  icalcomponent* master = nullptr;
  std::map<Instant, icalcomponent*> overrides;  // by the occurrence they replace
  for (icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); event != nullptr;
       event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    icaltimetype replaced = icalcomponent_get_recurrenceid(event);
    if (icaltime_is_null_time(replaced)) {
      if (master == nullptr) master = event;
    } else if (std::optional<Instant> at = instantOf(replaced, zone)) {
      overrides[*at] = event;
    }
  }
  std::vector<EventItem> found;
  auto add = [&](icalcomponent* event, const icaltimetype& start, const Length& length) {
    std::optional<Instant> begins = instantOf(start, zone);
    if (!begins || cancelled(event)) return;
    Instant ends = endOf(start, *begins, length, zone);
    if (overlaps(*begins, ends, from, to)) found.push_back(item(event, *begins, ends, start.is_date, calendar));
  };
  if (master != nullptr) {
    icaltimetype start = icalcomponent_get_dtstart(master);
    Length length = lengthOf(master, start, zone);
    for (const icaltimetype& occurrence : occurrenceStarts(master, start, earliestReaching(from, length), to, zone)) {
      std::optional<Instant> at = instantOf(occurrence, zone);
      if (at && overrides.contains(*at)) continue;  // replaced below
      add(master, occurrence, length);
    }
  }
  for (const auto& [replaced, event] : overrides) {
    icaltimetype start = icalcomponent_get_dtstart(event);
    add(event, start, lengthOf(event, start, zone));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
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
    DueComponents components{due.year, due.month, due.day};
    if (!due.is_date) {
      components.hour = due.hour;
      components.minute = due.minute;
      components.timeZone = icaltime_is_utc(due) ? std::optional<std::string>("UTC")
                            : due.zone ? std::optional<std::string>(text(icaltimezone_get_location(const_cast<icaltimezone*>(due.zone))))
                                       : std::nullopt;
      if (components.timeZone && components.timeZone->empty()) components.timeZone.reset();
    }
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

// The item in a calendar file, with the definition of the zone it names, if any.
std::string calendarFile(icalcomponent* item, icaltimezone* zone = nullptr) {
  Component calendar(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                         icalproperty_new_prodid("-//Kelvo//kelvo-pim//EN"), nullptr));
  if (zone != nullptr) icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(icaltimezone_get_component(zone)));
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
  static const bool plainZoneNames = [] {
    icaltimezone_set_tzid_prefix("");  // TZID:Europe/Berlin, as other calendar programs write it
    return true;
  }();
  (void)plainZoneNames;
  icaltimezone* zone = nullptr;
  icalcomponent* item = icalcomponent_new_vtodo();
  icalcomponent_add_property(item, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(item, icalproperty_new_dtstamp(utcTime(time_point_cast<microseconds>(system_clock::now()))));
  icalcomponent_add_property(item, icalproperty_new_summary(reminder.title.c_str()));
  icalcomponent_add_property(item, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
  if (reminder.due) {
    icaltimetype due = icaltime_null_time();
    due.year = reminder.due->year, due.month = reminder.due->month, due.day = reminder.due->day;
    due.hour = reminder.due->hour.value_or(0), due.minute = reminder.due->minute.value_or(0);
    icalproperty* property = icalproperty_new_due(due);
    zone = reminder.due->timeZone ? icaltimezone_get_builtin_timezone(reminder.due->timeZone->c_str()) : nullptr;
    if (zone != nullptr) icalproperty_add_parameter(property, icalparameter_new_tzid(icaltimezone_get_tzid(zone)));
    icalcomponent_add_property(item, property);
  }
  addText(item, icalproperty_new_description, reminder.notes);
  return calendarFile(item, zone);
}

}  // namespace kelvo::pim
