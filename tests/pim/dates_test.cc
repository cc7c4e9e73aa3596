// Reading and writing points in time and local days, in several time zones.

#include "pim/dates.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace kelvo::pim {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

// Fields are added up, not checked: sys_days turns 30 February 2026 into 2 March, so a mistyped
// expected date gives a wrong instant rather than an error.
Instant utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
  return Instant(sys_days(year(y) / month(m) / day(d))) + hours(h) + minutes(min) + seconds(s);
}

// An empty result means the step threw nothing. An exception of another type passes through and
// fails the test by itself.
std::string failureOf(const std::function<void()>& step) {
  try {
    step();
    return "";
  } catch (const Failure& failure) {
    return failure.code + ": " + failure.message();
  }
}

// The offset is subtracted to reach UTC: 10:00 at -08:30 is 18:30. One to nine fraction digits
// pass, but what lies below a microsecond is cut, so .123456789 keeps 123456 microseconds; no
// digits or ten refuse the whole text. A refused text gives nullopt, not an exception.
TEST(IsoIn, ReadsCompleteDateTimesWithAZone) {
  struct {
    const char* text;
    std::optional<Instant> instant;
  } cases[] = {
      {"2026-11-03T10:00:00+01:00", utc(2026, 11, 3, 9)},
      {"2026-11-03T10:00:00.250+01:00", utc(2026, 11, 3, 9) + milliseconds(250)},
      {"2026-11-03T10:00:00.5Z", utc(2026, 11, 3, 10) + milliseconds(500)},
      {"2026-11-03T10:00:00.123456789Z", utc(2026, 11, 3, 10) + microseconds(123456)},
      {"2026-11-03T10:00:00-08:30", utc(2026, 11, 3, 18, 30)},
      {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
      {"2026-11-03T10:00:00.1234567890Z", std::nullopt},
      {"2026-11-03T10:00:00.Z", std::nullopt},
      {"2026-11-03", std::nullopt},
      {"2026-11-03T10:00:00", std::nullopt},
      {"2026-11-03T10:00Z", std::nullopt},
      {"2026-11-03 10:00:00Z", std::nullopt},
      {" 2026-11-03T10:00:00Z", std::nullopt},
      {"2026-11-03T10:00:00Z ", std::nullopt},
      {"2026-11-03T10:00:00+0100", std::nullopt},
      {"2026-02-30T10:00:00Z", std::nullopt},
      {"2026-11-03T24:00:00Z", std::nullopt},
      {"2026-13-03T10:00:00Z", std::nullopt},
      {"2026-1-03T10:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(isoIn(c.text), c.instant) << c.text;
}

// The offset belongs to the instant, not to the zone alone: Berlin gets +01:00 in November and
// +02:00 in July. Fractions are dropped without rounding, so 999 milliseconds leave the second
// unchanged, and UTC is written as Z.
TEST(IsoOut, WritesTheZonesOffsetAtThatInstant) {
  struct {
    const char* zone;
    Instant instant;
    const char* text;
  } cases[] = {
      {"Europe/Berlin", utc(2026, 11, 3, 9), "2026-11-03T10:00:00+01:00"},
      {"Europe/Berlin", utc(2026, 7, 1, 8), "2026-07-01T10:00:00+02:00"},
      {"America/Los_Angeles", utc(2026, 11, 3, 18, 30), "2026-11-03T10:30:00-08:00"},
      {"Asia/Kolkata", utc(2026, 11, 3, 4, 30), "2026-11-03T10:00:00+05:30"},
      {"UTC", utc(2026, 11, 3, 10) + milliseconds(999), "2026-11-03T10:00:00Z"},
      {"America/Los_Angeles", utc(2026, 1, 1, 3), "2025-12-31T19:00:00-08:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(isoOut(c.instant, LocalZone(c.zone)), c.text) << c.zone << " " << c.text;
}

// An absent, empty or non-string member counts as not given. Text that is present but unreadable
// throws, and the message names the member.
TEST(Date, ReadsTheMemberOrNothing) {
  Json request = {{"from", "2026-11-03T10:00:00+01:00"}, {"empty", ""}, {"number", 5}, {"day", "2026-11-03"}};
  EXPECT_EQ(date(request, "from"), utc(2026, 11, 3, 9));
  EXPECT_EQ(date(request, "empty"), std::nullopt);
  EXPECT_EQ(date(request, "number"), std::nullopt);
  EXPECT_EQ(date(request, "missing"), std::nullopt);
  EXPECT_EQ(failureOf([&] { date(request, "day"); }),
            "BAD_PARAMS: day must be a date and time like 2026-11-03T10:00:00+01:00");
}

// The text's own time and offset play no part: 23:30-08:00 on 3 November is midnight of the 3rd in
// Berlin, 23:00 UTC on the 2nd. Ten characters are counted, not bytes, so five two-byte letters
// and "-1-01" are long enough, while "2026-11-3" is too short. "+2026-+1-+3" loses its last digit
// to the cut and so has no day.
TEST(LocalDay, IsLocalMidnightOfTheFirstTenCharacters) {
  struct {
    const char* zone;
    Json text;
    std::optional<Instant> midnight;
    const char* failure;
  } cases[] = {
      {"Europe/Berlin", "2026-11-03T23:30:00-08:00", utc(2026, 11, 2, 23), ""},
      {"Europe/Berlin", "2026-07-01", utc(2026, 6, 30, 22), ""},
      {"America/Los_Angeles", "2026-11-03T00:00:00Z", utc(2026, 11, 3, 8), ""},
      {"America/Los_Angeles", "2026-03-08", utc(2026, 3, 8, 8), ""},   // the day clocks spring forward at 2:00
      {"America/Los_Angeles", "2026-03-09", utc(2026, 3, 9, 7), ""},
      {"Asia/Kolkata", "2026-11-03", utc(2026, 11, 2, 18, 30), ""},
      {"UTC", "+2026-+1-+3", std::nullopt, "BAD_PARAMS: not a real date: +2026-+1-+"},
      {"UTC", "2026-1-3xyz", std::nullopt, "BAD_PARAMS: not a real date: 2026-1-3xy"},
      {"UTC", "+2026-1-03", utc(2026, 1, 3), ""},
      {"UTC", "2026--1-03", utc(2026, 1, 3), ""},  // empty pieces are dropped
      {"America/Havana", "2026-03-08", utc(2026, 3, 8, 5), ""},  // midnight is skipped: the day starts at 01:00
      {"UTC", "2026-11-3", std::nullopt, "BAD_PARAMS: a date is needed"},
      {"UTC", 20261103, std::nullopt, "BAD_PARAMS: a date is needed"},
      {"UTC", "2026-02-30", std::nullopt, "BAD_PARAMS: not a real date: 2026-02-30"},
      {"UTC", "2026/11/03", std::nullopt, "BAD_PARAMS: not a real date: 2026/11/03"},
      {"UTC", "2026-00-10", std::nullopt, "BAD_PARAMS: not a real date: 2026-00-10"},
      {"UTC", "99999-1-01", std::nullopt, "BAD_PARAMS: not a real date: 99999-1-01"},
      {"UTC", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9-1-01", std::nullopt,
       "BAD_PARAMS: not a real date: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9-1-01"},
  };
  for (const auto& c : cases) {
    Json request = {{"start", c.text}};
    LocalZone zone(c.zone);
    // localDay throws instead of returning nothing, so rows without a midnight compare the failure
    // text. The empty failure of the other rows is not looked at.
    if (c.midnight) {
      EXPECT_EQ(localDay(request, "start", zone), *c.midnight) << c.zone << " " << c.text;
    } else {
      EXPECT_EQ(failureOf([&] { localDay(request, "start", zone); }), c.failure) << c.zone << " " << c.text;
    }
  }
}

// The limit counts whole characters as a reader sees them, and the ellipsis comes on top of it:
// 501 letters cut at 500 give 501 characters. In the 300 case the flag is the 301st character and
// goes as a whole, never half of it.
TEST(Clip, CutsLongTextsAndMarksTheCut) {
  // Two code points of four bytes each; counting code points would make flag + flag four
  // characters and cut it at 2.
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // one character of eight bytes
  EXPECT_EQ(clip(std::string(501, 'a'), 500), std::string(500, 'a') + "\u2026");
  EXPECT_EQ(clip(std::string(500, 'a'), 500), std::string(500, 'a'));
  EXPECT_EQ(clip(std::string(300, 'a') + flag, 300), std::string(300, 'a') + "\u2026");
  EXPECT_EQ(clip(flag + flag, 2), flag + flag);
  EXPECT_EQ(clip(std::nullopt, 5), std::nullopt);
}

}  // namespace
}  // namespace kelvo::pim
