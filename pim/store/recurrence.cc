#include "pim/store/recurrence.h"

#include <algorithm>

namespace kelvo::pim {
namespace {

using namespace std::chrono;

// Bounds for rules that never reach the period's end, or that libical cannot
// step through: occurrences examined inside the period, and steps taken
// before it by rules that cannot skip ahead. Fuzz builds bound them lower,
// so that hostile rules cost milliseconds, not seconds.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int mostOccurrencesInPeriod = 200;
constexpr int mostStepsBeforePeriod = 2000;
#else
constexpr int mostOccurrencesInPeriod = 100000;
constexpr int mostStepsBeforePeriod = 1000000;
#endif

Instant fromSeconds(time_t seconds) { return Instant(duration_cast<microseconds>(std::chrono::seconds(seconds))); }

// A wall-clock time read as if it were UTC, which is within a day of its
// instant in any zone.
Instant asIfUtc(const icaltimetype& time) {
  return Instant(sys_days(year(time.year) / time.month / time.day) + hours(time.hour) + minutes(time.minute) +
                 seconds(time.second));
}

// How far one step of the rule moves on the wall clock, for frequencies whose
// steps are all equally long.
std::optional<seconds> fixedStep(const icalrecurrencetype& rule) {
  seconds unit{0};
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: unit = seconds(1); break;
    case ICAL_MINUTELY_RECURRENCE: unit = minutes(1); break;
    case ICAL_HOURLY_RECURRENCE: unit = hours(1); break;
    case ICAL_DAILY_RECURRENCE: unit = days(1); break;
    case ICAL_WEEKLY_RECURRENCE: unit = weeks(1); break;
    default: return std::nullopt;  // months and years differ in length
  }
  return unit * std::max<short>(1, rule.interval);
}

bool unset(const short* values) { return values[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// A rule whose only BYxxx part, if any, is BYDAY.
bool onlyDayParts(const icalrecurrencetype& rule) {
  return unset(rule.by_second) && unset(rule.by_minute) && unset(rule.by_hour) && unset(rule.by_month_day) &&
         unset(rule.by_year_day) && unset(rule.by_week_no) && unset(rule.by_month) && unset(rule.by_set_pos);
}

// Every step of a rule without BYxxx parts is one occurrence.
bool oneOccurrencePerStep(const icalrecurrencetype& rule) { return onlyDayParts(rule) && unset(rule.by_day); }

// A rule of equally long steps repeats its pattern every step: its start
// moved forward by whole steps yields the same occurrences from there on. The
// start is moved to just before `target`, unless the rule counts its
// occurrences or has an interval (libical does not keep an interval's phase
// across the values that BYxxx parts leave out).
void skipAhead(const icalrecurrencetype& rule, icaltimetype& start, Instant target) {
  std::optional<seconds> step = fixedStep(rule);
  if (!step || rule.rscale != nullptr || rule.count > 0 || rule.interval > 1) return;
  if (start.is_date && *step % days(1) != seconds(0)) return;
  const long long steps = duration_cast<seconds>(target - asIfUtc(start)) / *step - 1;
  if (steps <= 0) return;
  const seconds moved = *step * steps;
  icaltime_adjust(&start, static_cast<int>(moved / days(1)), 0, 0, static_cast<int>((moved % days(1)).count()));
}

// The last instant the rule's UNTIL allows: a date allows the whole day; a
// time without a zone is in the start's.
std::optional<Instant> lastAllowed(icaltimetype until, const icaltimetype& start, const LocalZone& zone) {
  if (icaltime_is_null_time(until)) return std::nullopt;
  if (until.is_date) {
    icaltime_adjust(&until, 1, 0, 0, 0);
    std::optional<Instant> dayAfter = instantOf(until, zone);
    return dayAfter ? std::optional<Instant>(*dayAfter - microseconds(1)) : std::nullopt;
  }
  if (until.zone == nullptr && !icaltime_is_utc(until)) until.zone = start.zone;
  return instantOf(until, zone);
}

// A rule that repeats a fixed pattern: from `base`, every `step` on the wall
// clock, the times `offsets` after it, none before the start. Plain rules of
// seconds to weeks are such, and weekly rules on chosen days of the week.
// The start is always the first occurrence, even on a day the rule does not
// name (`startApart`).
struct Pattern {
  sys_seconds base;  // a wall-clock time, written as if it were UTC
  seconds step;
  std::vector<seconds> offsets;
  bool startApart = false;
};

sys_seconds wallClock(const icaltimetype& time) { return floor<seconds>(asIfUtc(time)); }

icaltimetype timeAt(sys_seconds wall, const icaltimetype& like) {
  icaltimetype time = like;
  year_month_day day(floor<days>(wall));
  hh_mm_ss clock(wall - floor<days>(wall));
  time.year = static_cast<int>(day.year());
  time.month = static_cast<int>(static_cast<unsigned>(day.month()));
  time.day = static_cast<int>(static_cast<unsigned>(day.day()));
  time.hour = static_cast<int>(clock.hours().count());
  time.minute = static_cast<int>(clock.minutes().count());
  time.second = static_cast<int>(clock.seconds().count());
  return time;
}

std::optional<Pattern> patternOf(const icalrecurrencetype& rule, const icaltimetype& start) {
  std::optional<seconds> step = fixedStep(rule);
  if (!step || rule.rscale != nullptr || (start.is_date && *step % days(1) != seconds(0))) return std::nullopt;
  if (oneOccurrencePerStep(rule)) return Pattern{wallClock(start), *step, {seconds(0)}};
  if (rule.freq != ICAL_WEEKLY_RECURRENCE || !onlyDayParts(rule)) return std::nullopt;
  // The week holding the start begins on the rule's first day of the week.
  const sys_seconds startWall = wallClock(start);
  const weekday firstDay(static_cast<unsigned>(std::max<int>(1, rule.week_start) - 1));
  const sys_seconds weekBegins = startWall - days((weekday(floor<days>(startWall)) - firstDay).count());
  Pattern pattern{weekBegins, *step, {}};
  for (int n = 0; n < ICAL_BY_DAY_SIZE && rule.by_day[n] != ICAL_RECURRENCE_ARRAY_MAX; ++n) {
    if (icalrecurrencetype_day_position(rule.by_day[n]) != 0) return std::nullopt;
    const weekday chosen(static_cast<unsigned>(icalrecurrencetype_day_day_of_week(rule.by_day[n]) - 1));
    pattern.offsets.push_back(days((chosen - firstDay).count()));
  }
  std::sort(pattern.offsets.begin(), pattern.offsets.end());
  pattern.offsets.erase(std::unique(pattern.offsets.begin(), pattern.offsets.end()), pattern.offsets.end());
  pattern.startApart =
      std::find(pattern.offsets.begin(), pattern.offsets.end(), startWall - weekBegins) == pattern.offsets.end();
  return pattern;
}

// The pattern's occurrences by arithmetic, counted from the start.
std::vector<Occurrence> patternOccurrences(const Pattern& pattern, const icalrecurrencetype& rule,
                                           const icaltimetype& start, Instant plainlyTooEarly, Instant to,
                                           std::optional<Instant> until, const LocalZone& zone) {
  const sys_seconds startWall = wallClock(start);
  const auto perStep = static_cast<long long>(pattern.offsets.size());
  // The index of the pattern's time at step 0, offset 0, among the occurrences.
  const long long indexOfBase = (pattern.startApart ? 1 : 0) -
                                std::count_if(pattern.offsets.begin(), pattern.offsets.end(),
                                              [&](seconds offset) { return pattern.base + offset < startWall; });
  const long long firstStep =
      std::max<long long>(0, duration_cast<seconds>(plainlyTooEarly - pattern.base) / pattern.step - 1);
  std::vector<Occurrence> found;
  // False once the occurrences have passed the period or a limit.
  auto add = [&](sys_seconds wall) {
    if (wall < plainlyTooEarly) return true;
    icaltimetype next = timeAt(wall, start);
    std::optional<Instant> at = instantOf(next, zone);
    if (!at || *at > to || (until && *at > *until) || found.size() >= mostOccurrencesInPeriod) return false;
    found.push_back({next, *at, std::nullopt});
    return true;
  };
  if (pattern.startApart && !add(startWall)) return found;
  for (long long k = firstStep;; ++k) {
    for (long long j = 0; j < perStep; ++j) {
      const sys_seconds wall = pattern.base + pattern.step * k + pattern.offsets[j];
      if (wall < startWall) continue;
      if (rule.count > 0 && k * perStep + j + indexOfBase >= rule.count) return found;
      if (!add(wall)) return found;
    }
  }
}

// Any other rule, stepped through by libical.
std::vector<Occurrence> steppedOccurrences(icalrecurrencetype rule, icaltimetype start, Instant plainlyTooEarly,
                                           Instant to, std::optional<Instant> until, const LocalZone& zone) {
  const icaltimezone* startZone = start.zone;
  start.zone = nullptr;
  skipAhead(rule, start, plainlyTooEarly);
  std::vector<Occurrence> found;
  icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
  for (int before = 0, inside = 0; iterator != nullptr;) {
    icaltimetype next = icalrecur_iterator_next(iterator);
    if (icaltime_is_null_time(next)) break;
    if (asIfUtc(next) < plainlyTooEarly) {
      if (++before > mostStepsBeforePeriod) break;
      continue;
    }
    if (++inside > mostOccurrencesInPeriod) break;
    next.zone = startZone;
    std::optional<Instant> at = instantOf(next, zone);
    if (!at || *at > to || (until && *at > *until)) break;
    found.push_back({next, *at, std::nullopt});
  }
  if (iterator != nullptr) icalrecur_iterator_free(iterator);
  return found;
}

// The rule is followed on the wall clock of the start's zone, as the
// standard asks: every step moves the local time, and each local time is then
// read in the zone. (libical, given the zone, steps rules of hours and less
// partly in elapsed time, in a way that depends on where it began; so it is
// given the wall-clock time alone, and the UNTIL is applied here.)
std::vector<Occurrence> ruleOccurrences(icalrecurrencetype rule, const icaltimetype& start, Instant earliest,
                                        Instant to, const LocalZone& zone) {
  // Occurrences plainly too early are passed over without asking the zone:
  // a wall-clock time is less than a day from its instant.
  const Instant plainlyTooEarly = earliest - days(1);
  const std::optional<Instant> until = lastAllowed(rule.until, start, zone);
  rule.until = icaltime_null_time();
  if (std::optional<Pattern> pattern = patternOf(rule, start)) {
    return patternOccurrences(*pattern, rule, start, plainlyTooEarly, to, until, zone);
  }
  return steppedOccurrences(rule, start, plainlyTooEarly, to, until, zone);
}

// Times the event lists without a zone of their own are in its start's zone.
icaltimetype inZoneOf(icaltimetype time, const icaltimetype& start) {
  if (time.zone == nullptr && !icaltime_is_utc(time)) time.zone = start.zone;
  return time;
}

// Its extra dates, and extra periods with their own ends.
std::vector<Occurrence> extraOccurrences(icalcomponent* master, const icaltimetype& start, const LocalZone& zone) {
  std::vector<Occurrence> found;
  auto add = [&](const icaltimetype& begins, std::optional<icaltimetype> ends) {
    if (std::optional<Instant> at = instantOf(begins, zone)) found.push_back({begins, *at, ends});
  };
  for (icalproperty* extra = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); extra != nullptr;
       extra = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype value = icalproperty_get_rdate(extra);
    if (!icaltime_is_null_time(value.time)) {
      add(inZoneOf(value.time, start), std::nullopt);
    } else if (!icaltime_is_null_time(value.period.start)) {
      icaltimetype begins = inZoneOf(value.period.start, start);
      add(begins, icaltime_is_null_time(value.period.end) ? icaltime_add(begins, value.period.duration)
                                                          : inZoneOf(value.period.end, start));
    }
  }
  return found;
}

std::vector<Instant> exceptions(icalcomponent* master, const icaltimetype& start, const LocalZone& zone) {
  std::vector<Instant> excluded;
  for (icalproperty* exception = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); exception != nullptr;
       exception = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
    if (std::optional<Instant> at = instantOf(inZoneOf(icalproperty_get_exdate(exception), start), zone)) {
      excluded.push_back(*at);
    }
  }
  return excluded;
}

}  // namespace

std::optional<Instant> instantOf(const icaltimetype& time, const LocalZone& zone) {
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  if (time.is_date) return zone.midnight(time.year, time.month, time.day);
  if (icaltime_is_utc(time)) return fromSeconds(icaltime_as_timet(time));
  if (time.zone != nullptr) return fromSeconds(icaltime_as_timet_with_zone(time, time.zone));
  return zone.instant(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

std::vector<Occurrence> occurrences(icalcomponent* master, Instant earliest, Instant to, const LocalZone& zone) {
  const icaltimetype start = icalcomponent_get_dtstart(master);
  std::vector<Occurrence> found;
  if (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
    found = ruleOccurrences(icalproperty_get_rrule(rule), start, earliest, to, zone);
  } else if (std::optional<Instant> at = instantOf(start, zone)) {
    found.push_back({start, *at, std::nullopt});
  }
  for (Occurrence& extra : extraOccurrences(master, start, zone)) found.push_back(extra);
  const std::vector<Instant> excluded = exceptions(master, start, zone);
  std::erase_if(found, [&](const Occurrence& occurrence) {
    return std::find(excluded.begin(), excluded.end(), occurrence.at) != excluded.end();
  });
  return found;
}

}  // namespace kelvo::pim
