/*
 * Turns request text into instants and instants back into text, and does one time zone's calendar
 * arithmetic through ICU. Complete timestamps carry their own offset, so isoIn reads them with
 * Cursor and needs no LocalZone; plain days go from localDay through midnight to
 * LocalZone::instant. Copies of a LocalZone share one state, which loaded() fills once before
 * anything reads the zone or its name. The parsing helpers return nothing on bad input, while date
 * and localDay turn that into BAD_PARAMS.
 */
#include "pim/dates.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include <unicode/basictz.h>
#include <unicode/tztrans.h>

#include "common/characters.h"
#include "common/failure.h"

namespace kelvo::pim {
namespace {

using namespace std::chrono;

// Reads the text piece by piece; every step fails on anything unexpected.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // The position moves only when all the digits are there, though value may already be overwritten
  // on failure. at_ stays within the text's length, so the subtraction cannot wrap.
  bool digits(std::size_t count, int& value) {
    if (text_.size() - at_ < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[at_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return true;
  }
  bool literal(char expected) {
    if (at_ >= text_.size() || text_[at_] != expected) return false;
    ++at_;
    return true;
  }
  // Up to nine digits of a fraction of a second, as microseconds.
  bool fraction(microseconds& value) {
    std::size_t start = at_;
    long long scaled = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 9) {
      scaled = scaled * 10 + (text_[at_++] - '0');
    }
    std::size_t count = at_ - start;
    // Padding to nine digits makes the number nanoseconds: for .25, 25 becomes 250000000, which is
    // 250000 microseconds. Digits after the sixth are cut off, not rounded. A tenth digit stays
    // unread, so the zone that must follow is not found.
    for (std::size_t i = count; i < 9; ++i) scaled *= 10;
    value = duration_cast<microseconds>(nanoseconds(scaled));
    return count > 0;
  }
  bool done() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// literal consumes a character only on a match, so Z, plus and minus can be tried in turn. -03:30
// gives -(3 * 3600 + 30 * 60) = -12600 seconds.
std::optional<seconds> zoneOffset(Cursor& in) {
  if (in.literal('Z')) return seconds(0);
  int sign = in.literal('+') ? 1 : in.literal('-') ? -1 : 0;
  int hours = 0, minutes = 0;
  if (sign == 0 || !in.digits(2, hours) || !in.literal(':') || !in.digits(2, minutes) || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  return seconds(sign * (hours * 3600 + minutes * 60));
}

// A whole number with an optional leading plus sign, nothing else.
std::optional<int> integer(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  // from_chars would accept a minus sign, so it is refused here, even after a plus.
  if (piece.empty() || piece.front() == '-') return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Fails on a number too large for int and on leftovers such as the x in 11x.
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

Instant fromMilliseconds(UDate milliseconds) {
  return Instant(duration_cast<microseconds>(duration<double, std::milli>(milliseconds)));
}

UDate toMilliseconds(Instant instant) { return duration<double, std::milli>(instant.time_since_epoch()).count(); }

}  // namespace

LocalZone LocalZone::system() { return LocalZone(); }

// Only stores the name; an unknown one is not noticed here. An empty name behaves like system().
LocalZone::LocalZone(const std::string& identifier) : LocalZone() { state_->identifier = identifier; }

const LocalZone::Loaded& LocalZone::loaded() const {
  // Concurrent first callers wait until both name and zone are set. Neither changes afterwards, so
  // references to them hold as long as some copy of the LocalZone lives.
  std::call_once(state_->once, [&] {
    if (state_->identifier.empty()) {
      std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
      icu::UnicodeString identifier;
      host->getID(identifier);
      identifier.toUTF8String(state_->identifier);
    }
    state_->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(state_->identifier)));
  });
  return *state_;
}

bool LocalZone::known(const std::string& identifier) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
  // ICU answers a name it does not know with its "unknown" zone rather than null, hence the
  // comparison.
  return *zone != icu::TimeZone::getUnknown();
}

// The sum of the standard offset and the daylight saving, both in milliseconds: 3600000 + 3600000
// gives 7200 seconds. If ICU fails, the offset is 0, as for UTC.
seconds LocalZone::offsetAt(Instant instant) const {
  int32_t raw = 0, daylight = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone().getOffset(toMilliseconds(instant), false, raw, daylight, status);
  return duration_cast<seconds>(milliseconds(U_SUCCESS(status) ? raw + daylight : 0));
}

std::optional<Instant> LocalZone::midnight(int year, int month, int day) const {
  return instant(year, month, day, 0, 0, 0);
}

// floor rather than truncation keeps instants before 1970 in the right second: half a second
// before the epoch belongs to second -1, not 0.
std::chrono::local_time<seconds> LocalZone::local(Instant instant) const {
  return local_time<seconds>((floor<seconds>(instant) + offsetAt(instant)).time_since_epoch());
}

std::optional<Instant> LocalZone::instant(int year, int month, int day, int hour, int minute, int second) const {
  // The ranges are checked before the chrono types are built, because those hold only small
  // numbers and do not keep larger ones intact; ok() then refuses days such as 30 February. Hour,
  // minute and second are not checked and simply add up, so hour 24 means the next day's midnight.
  if (year < static_cast<int>(std::chrono::year::min()) || year > static_cast<int>(std::chrono::year::max()) ||
      month < 1 || month > 12 || day < 1 || day > 31 ||
      !year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok()) {
    return std::nullopt;
  }
  const Instant wall(sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day))) +
                     hours(hour) + minutes(minute) + seconds(second));
  // A wall-clock time repeated when clocks go back is the later of the two.
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, daylight = 0;
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone());
  if (basic != nullptr) {
    // For a skipped time, FORMER applies the offset from before the change, which puts the result
    // after the change. The search for the previous transition below depends on that; the later
    // offset would put it before the change and find an older one.
    basic->getOffsetFromLocal(toMilliseconds(wall), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_LATTER, raw, daylight, status);
  } else {
    zone().getOffset(toMilliseconds(wall), true, raw, daylight, status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  Instant at = wall - milliseconds(raw + daylight);
  // A wall-clock time that a clock change skips is the first valid time after it: the change itself.
  icu::TimeZoneTransition change;
  // A result that does not convert back to the same wall time was skipped. In Berlin on
  // 2026-03-29, 02:30 minus one hour is 01:30 UTC, which reads 03:30 locally; the previous
  // transition, 01:00 UTC, is returned instead.
  if (basic != nullptr && at + offsetAt(at) != wall && basic->getPreviousTransition(toMilliseconds(at), true, change)) {
    at = fromMilliseconds(change.getTime());
  }
  return at;
}

std::optional<Instant> isoIn(std::string_view text) {
  Cursor in(text);
  int year, month, day, hour, minute, second;
  if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') || !in.digits(2, day) ||
      !in.literal('T') || !in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') ||
      !in.digits(2, second)) {
    return std::nullopt;
  }
  microseconds fraction{0};
  // Without a dot the fraction stays zero; a dot with no digit after it is an error.
  if (in.literal('.') && !in.fraction(fraction)) return std::nullopt;
  std::optional<seconds> offset = zoneOffset(in);
  year_month_day calendarDay{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                             std::chrono::day(static_cast<unsigned>(day))};
  if (!offset || !in.done() || !calendarDay.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The offset is subtracted to reach UTC: 10:00:00+01:00 becomes 09:00:00. A leap second, written
  // as 60, has already been refused above.
  return Instant(sys_days(calendarDay)) + hours(hour) + minutes(minute) + seconds(second) + fraction - *offset;
}

std::string isoOut(Instant instant, const LocalZone& zone) {
  seconds offset = zone.offsetAt(instant);
  auto local = floor<seconds>(instant) + offset;
  auto day = floor<days>(local);
  year_month_day date(day);
  hh_mm_ss time(local - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  // Copied out because the same buffer is used again for the offset.
  std::string written = text;
  if (offset == seconds(0)) return written + "Z";
  // The sign is written separately, so the division works on a positive number: -12600 seconds
  // gives 210 minutes, written as -03:30.
  long long magnitude = std::abs(offset.count()) / 60;
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", offset.count() < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return written + text;
}

std::optional<Instant> date(const nlohmann::json& request, const char* member) {
  auto found = request.find(member);
  if (found == request.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  std::optional<Instant> read = isoIn(found->get_ref<const std::string&>());
  if (!read) throw Failure("BAD_PARAMS", std::string(member) + " must be a date and time like 2026-11-03T10:00:00+01:00");
  return read;
}

Instant localDay(const nlohmann::json& request, const char* member, const LocalZone& zone) {
  constexpr std::size_t dayCharacters = 10;  // YYYY-MM-DD
  auto found = request.find(member);
  std::string head = found != request.end() && found->is_string()
                         ? firstCharacters(found->get_ref<const std::string&>(), dayCharacters)
                         : std::string();
  // Cutting to nine characters changes nothing only when there are fewer than ten, so 2026-11-3 is
  // refused here.
  if (head.empty() || firstCharacters(head, dayCharacters - 1) == head) throw Failure("BAD_PARAMS", "a date is needed");
  std::vector<int> numbers;
  for (std::size_t start = 0, end; start <= head.size(); start = end + 1) {
    end = std::min(head.find('-', start), head.size());
    // Pieces that are not whole numbers are left out; the count of three below then decides.
    if (std::optional<int> number = integer(std::string_view(head).substr(start, end - start))) {
      numbers.push_back(*number);
    }
  }
  std::optional<Instant> midnight =
      numbers.size() == 3 ? zone.midnight(numbers[0], numbers[1], numbers[2]) : std::nullopt;
  if (!midnight) throw Failure("BAD_PARAMS", "not a real date: " + head);
  return *midnight;
}

std::optional<std::string> clip(const std::optional<std::string>& text, std::size_t count) {
  if (!text) return text;
  std::string cut = firstCharacters(*text, count);
  // The mark comes on top of the count, so a cut text is one character longer than count.
  return cut.size() < text->size() ? cut + "\u2026" : cut;
}

}  // namespace kelvo::pim
