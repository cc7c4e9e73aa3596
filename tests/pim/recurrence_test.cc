// Recurring events begun long ago list exactly the occurrences that a plain,
// unbounded expansion of their rule gives: a differential test over a few
// hundred generated rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

extern "C" {
#include <libical/ical.h>
}

#include "pim/store/icalendar.h"

namespace kelvo::pim {
namespace {

using namespace std::chrono;

// The start and the exceptions are wall-clock readings held in a sys_seconds, not instants: file()
// prints them beside the zone, and only the reader of that text turns them into instants. An empty
// zone writes no TZID.
struct Rule {
  std::string zone;  // empty: floating
  std::string frequency;
  sys_seconds start;
  std::string parts;  // ";INTERVAL=…;BYDAY=…" and the like
  std::vector<sys_seconds> exceptions;
};

// Flooring to days, not truncating, keeps times before 1970 right, which the YEARLY and MONTHLY
// rules reach: one second before the epoch floors to 31 December 1969, leaving 23:59:59 as the
// time of day.
std::string wallClock(sys_seconds at) {
  year_month_day day(floor<days>(at));
  hh_mm_ss time(at - floor<days>(at));
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02ld%02ld%02ld", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count()));
  return text;
}

// The thirty minutes of DURATION are repeated in plainExpansion() as minutes(30), so both have to
// change together.
std::string file(const Rule& rule) {
  std::string zone = rule.zone.empty() ? "" : ";TZID=" + rule.zone;
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:rule\r\n"
                     "DTSTAMP:20260101T000000Z\r\nSUMMARY:x\r\nDURATION:PT30M\r\n";
  text += "DTSTART" + zone + ":" + wallClock(rule.start) + "\r\n";
  text += "RRULE:FREQ=" + rule.frequency + rule.parts + "\r\n";
  // Each exception carries the same TZID as DTSTART, so that equal readings mean equal instants.
  for (sys_seconds exception : rule.exceptions) text += "EXDATE" + zone + ":" + wallClock(exception) + "\r\n";
  return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Every occurrence from the rule's start on, as instants, that lies in the period.
std::vector<Instant> plainExpansion(const std::string& text, Instant from, Instant to, const LocalZone& local) {
  icalcomponent* root = icalparser_parse_string(text.c_str());
  icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
  icaltimetype start = icalcomponent_get_dtstart(event);
  // The iterator below yields times without a zone, so each time gets the zone of DTSTART here.
  // Without one the event is floating and is read in the local zone.
  auto instant = [&](icaltimetype time) -> Instant {
    time.zone = start.zone;
    if (time.zone != nullptr) return Instant(seconds(icaltime_as_timet_with_zone(time, time.zone)));
    return *local.instant(time.year, time.month, time.day, time.hour, time.minute, time.second);
  };
  std::vector<Instant> excluded;
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    excluded.push_back(instant(icalproperty_get_exdate(p)));
  }
  // Stepped on the wall clock, every local time then read in the zone; UNTIL is an instant.
  icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY));
  // UNTIL is taken out of the rule and compared as an instant, because the iterator steps on local
  // readings. With UNTIL=20260310T120000Z, an occurrence at 12:30 in Berlin is 11:30 UTC and still
  // counts, though 12:30 looks later than 12:00. COUNT stays in the rule, so excluded occurrences
  // use it up too.
  const Instant until = icaltime_is_null_time(rule.until) ? Instant::max() : Instant(seconds(icaltime_as_timet(rule.until)));
  rule.until = icaltime_null_time();
  icaltimetype wallClockStart = start;
  wallClockStart.zone = nullptr;
  std::vector<Instant> found;
  icalrecur_iterator* iterator = icalrecur_iterator_new(rule, wallClockStart);
  for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next);
       next = icalrecur_iterator_next(iterator)) {
    Instant at = instant(next);
    // Around a clock change the order of local readings need not be the order of instants, so the
    // loop runs three hours past the period before it stops. Rules without an end rely on this
    // break.
    if (at > to + hours(3) || at > until) break;
    // An event counts if it overlaps the period: with `from` at 10:00, one begun at 09:31 is
    // listed and one begun at 09:30 is not. One starting exactly at `to` is included.
    if (at <= to && at + minutes(30) > from && std::find(excluded.begin(), excluded.end(), at) == excluded.end()) {
      found.push_back(at);
    }
  }
  icalrecur_iterator_free(iterator);
  icalcomponent_free(root);
  std::sort(found.begin(), found.end());
  return found;
}

// A rule of each frequency, begun as long before the period as it can be
// while plain expansion stays quick, with the parts that change how it steps.
Rule generated(std::mt19937& random, sys_seconds periodStart) {
  auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  static const char* const zones[] = {"Europe/Berlin", "America/New_York", "America/St_Johns", "Australia/Lord_Howe", "UTC", ""};
  struct Frequency {
    const char* name;
    // Bounds how many steps plain expansion takes from the start: two hours of SECONDLY are 7200,
    // four days of MINUTELY are 5760.
    seconds longestAgo;
    const char* parts[6];
  };
  // The empty strings that fill each row to six also weight the draw: a SECONDLY rule has no extra
  // part in four picks of six.
  static const Frequency frequencies[] = {
      {"SECONDLY", hours(2), {"", ";BYSECOND=0,30", ";BYMINUTE=5", "", "", ""}},
      {"MINUTELY", days(4), {"", ";BYMINUTE=0,15,45", ";BYHOUR=9,10", ";BYSECOND=10", "", ""}},
      {"HOURLY", years(4), {"", ";BYHOUR=2,3,9", ";BYMINUTE=0,30", ";BYDAY=MO,FR", ";BYMONTH=3,10", ""}},
      {"DAILY", years(40), {"", ";BYDAY=MO,WE,FR", ";BYMONTHDAY=1,15,-1", ";BYHOUR=2,14", ";BYMONTH=3,11", ""}},
      {"WEEKLY", years(40), {"", ";BYDAY=TU,SU", ";BYDAY=MO;WKST=SU", ";BYDAY=SA,SU;BYSETPOS=-1", ";BYMONTH=3", ""}},
      {"MONTHLY", years(80), {"", ";BYDAY=-1SU", ";BYMONTHDAY=31", ";BYDAY=MO,TU;BYSETPOS=2", ";BYMONTHDAY=-2", ""}},
      {"YEARLY", years(100), {"", ";BYMONTH=3;BYDAY=-1SU", ";BYYEARDAY=100", ";BYWEEKNO=10;BYDAY=MO", ";BYMONTH=2,3", ""}},
  };
  const Frequency& frequency = pick(frequencies);
  Rule rule{pick(zones), frequency.name, {}, pick(frequency.parts), {}};
  // Multiplied before dividing, so that the fraction survives: a draw of 500 puts a SECONDLY rule
  // 3600 seconds back. The draw ends at 999, so the full span is not reached.
  const seconds ago = duration_cast<seconds>(frequency.longestAgo * (random() % 1000) / 1000);
  // Half of the rules start 17 seconds past the minute, so the seconds of DTSTART must carry over
  // to the occurrences.
  rule.start = floor<minutes>(periodStart - ago) + seconds(random() % 2 ? 0 : 17);
  static const int intervals[] = {1, 1, 2, 3, 7};
  if (int interval = pick(intervals); interval > 1) rule.parts += ";INTERVAL=" + std::to_string(interval);
  // Two of the four draws add no end. UNTIL falls between 5 days before and 34 days after the
  // start of the period, so some rules end before it and list nothing.
  switch (random() % 4) {
    case 0: rule.parts += ";COUNT=" + std::to_string(1 + random() % 200000); break;
    case 1: rule.parts += ";UNTIL=" + wallClock(periodStart + days(random() % 40) - days(5)) + "Z"; break;
    default: break;
  }
  for (auto n = random() % 3; n > 0; --n) {  // at or near times the rule might list in the period
    // The minutes and seconds of the start are put on a whole hour within ten days of the period's
    // start; for a start at 09:20:17 each exception reads some hour, 20:17. Otherwise hardly any
    // would hit an occurrence.
    rule.exceptions.push_back(floor<hours>(periodStart + hours(random() % (24 * 10))) + (rule.start - floor<hours>(rule.start)));
  }
  return rule;
}

// Comparing UTC text instead of instants makes a failed assertion print readable dates.
std::vector<std::string> shown(const std::vector<Instant>& instants) {
  std::vector<std::string> texts;
  for (Instant at : instants) texts.push_back(wallClock(floor<seconds>(at)) + "Z");
  return texts;
}

TEST(Recurrence, OldRulesListWhatPlainExpansionGives) {
  silenceICalendarWarnings();
  const LocalZone local("Europe/Berlin");
  std::mt19937 random(20261216);
  for (int n = 0; n < 250; ++n) {
    // Periods around the spring and autumn clock changes, and between them.
    const sys_seconds periodStart = sys_days(2026y / March / 1) + days(random() % 250) + hours(random() % 24);
    Rule rule = generated(random, periodStart);
    // Shorter periods for the fast frequencies keep the lists small: at most about 3600
    // occurrences a second apart, or 2880 a minute apart.
    const seconds length = rule.frequency == std::string("SECONDLY") ? hours(1)
                           : rule.frequency == std::string("MINUTELY") ? days(2)
                                                                       : days(31);
    const Instant from(periodStart), to(periodStart + length);
    const std::string text = file(rule);
    std::vector<Instant> listed;
    for (const EventItem& event : eventsIn(text, from, to, local, "c")) listed.push_back(event.start);
    // The calendar text in the message is enough to repeat a failing rule alone.
    ASSERT_EQ(shown(listed), shown(plainExpansion(text, from, to, local))) << text;
  }
}

}  // namespace
}  // namespace kelvo::pim
