// "list", "create" and "contacts" through the binary, over iCalendar and vCard files.

#include <gtest/gtest.h>

#include "tests/pim/pim_process.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

// Tests compare this with the whole answer, so an extra member in a failure breaks them as much as
// a wrong code does.
Json failure(const std::string& code, const std::string& message) {
  return {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

const char* const fullAccess = R"({"calendar":"fullAccess","reminders":"fullAccess","contacts":"fullAccess"})";

// The events must be complete components ending in CRLF, because the closing line is attached
// directly.
std::string calendarFile(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Each property in lines needs its own CRLF, the last one too, or END:VEVENT would become part of
// its value. The fixed DTSTAMP keeps the files the same from run to run.
std::string event(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// A store with access granted, a "Work" calendar and a "Home" list.
struct Store : PimStore {
  // One name ends in a newline and the other does not; answers are expected to show plain "Work"
  // and "Home" for both.
  Store() {
    write("access.json", fullAccess);
    write("calendars/work/displayname", "Work\n");
    write("reminders/home/displayname", "Home");
  }
  // Members of extra replace those of the same name, so a caller can override even the operation
  // or the period.
  Json listEvents(const std::string& from, const std::string& to, Json extra = Json::object()) const {
    Json request = {{"op", "list"}, {"from", from}, {"to", to}};
    request.update(extra);
    return askFor(request);
  }
};

// The answer's order is kept, so comparing the result checks sorting as well as content. An item
// without a start or title cannot be turned into an entry.
std::vector<std::string> starts(const Json& answer) {
  std::vector<std::string> found;
  for (const Json& item : answer["payload"]["items"]) found.push_back(item["start"].get<std::string>() + " " + item["title"].get<std::string>());
  return found;
}

// Each row shows which check speaks first. A missing start of the period is reported before the
// unreadable end is looked at; the length comes after the order of the two ends, and the calendar
// name is looked up for a period that has passed.
TEST(List, ChecksInOrder) {
  const Json period = failure("BAD_PARAMS", "from and to are needed, to after from");
  const std::string from = "2026-11-01T00:00:00+01:00";
  struct {
    const char* name;
    Json request;
    Json answer;
  } cases[] = {
      {"no from, even with a bad to", {{"to", "nonsense"}}, period},
      {"unreadable from", {{"from", "2026-11-01"}, {"to", from}},
       failure("BAD_PARAMS", "from must be a date and time like 2026-11-03T10:00:00+01:00")},
      {"to equal to from", {{"from", from}, {"to", from}}, period},
      {"to before from", {{"from", from}, {"to", "2026-10-01T00:00:00+01:00"}}, period},
      {"31 days and 2 seconds", {{"from", from}, {"to", "2026-12-02T00:00:02+01:00"}},
       failure("BAD_PARAMS", "at most 31 days at a time")},
      {"an unknown calendar", {{"from", from}, {"to", "2026-11-02T00:00:00+01:00"}, {"calendar", "Play"}},
       failure("NOT_FOUND", "no calendar or list called Play")},
  };
  Store store;
  // The rows are const and leave out the operation, so each request is copied before it is added.
  for (const auto& c : cases) {
    Json request = c.request;
    request["op"] = "list";
    EXPECT_EQ(store.askFor(request), c.answer) << c.name;
  }
  // Thirty-one days from 1 November end on 2 December at 00:00:00. One second more is still
  // accepted, while the table above has two seconds refused.
  for (const char* to : {"2026-12-02T00:00:00+01:00", "2026-12-02T00:00:01+01:00"}) {
    EXPECT_EQ(store.listEvents(from, to)["ok"], true) << to;
  }
  // An unknown kind is echoed back but handled as events: the calendars are those of the event
  // area, without "Home". The request names no time zone, yet the answer states the one it used.
  Json meeting = store.listEvents(from, "2026-11-02T00:00:00+01:00", {{"kind", "meeting"}});
  EXPECT_EQ(meeting["payload"]["kind"], "meeting");
  EXPECT_EQ(meeting["payload"]["calendars"], Json({"Work"}));
  EXPECT_EQ(meeting["payload"]["timeZone"], "Europe/Berlin");

  // Being allowed to write is not enough to list. The first period has 32 days and fails on its
  // length; the second is valid and so gets as far as the access check.
  store.write("access.json", R"({"calendar":"writeOnly"})");
  EXPECT_EQ(store.listEvents(from, "2026-12-03T00:00:00+01:00")["error"]["code"], "BAD_PARAMS")
      << "a bad period is reported before missing access";
  EXPECT_EQ(store.listEvents(from, "2026-11-03T00:00:00+01:00")["error"]["code"], "PERMISSION_NEEDED");
}

// The weekly rule gives 26 October and 2, 9 and 16 November within the period. The exception date
// removes the 2nd, the first override moves the 9th to 10:00, and the cancelled override removes
// the 16th. The rule's own start on 19 October lies before the period.
TEST(List, ExpandsRecurringEventsInTheirZones) {
  Store store;
  store.write("calendars/work/standup.ics",
              calendarFile(event("standup",
                                 "DTSTART;TZID=Europe/Berlin:20261019T090000\r\nDTEND;TZID=Europe/Berlin:20261019T091500\r\n"
                                 "RRULE:FREQ=WEEKLY\r\nEXDATE;TZID=Europe/Berlin:20261102T090000\r\n"
                                 "SUMMARY:Standup\r\n") +
                           event("standup",
                                 "RECURRENCE-ID;TZID=Europe/Berlin:20261109T090000\r\n"
                                 "DTSTART;TZID=Europe/Berlin:20261109T100000\r\nDTEND;TZID=Europe/Berlin:20261109T101500\r\n"
                                 "SUMMARY:Standup later\r\n") +
                           event("standup",
                                 "RECURRENCE-ID;TZID=Europe/Berlin:20261116T090000\r\nSTATUS:CANCELLED\r\n"
                                 "DTSTART;TZID=Europe/Berlin:20261116T090000\r\nSUMMARY:Standup\r\n")));
  // The end of an all-day event is the first day no longer covered: 26 to 28 October is two days
  // and ends at midnight on the 28th.
  store.write("calendars/work/holiday.ics",
              calendarFile(event("holiday", "DTSTART;VALUE=DATE:20261026\r\nDTEND;VALUE=DATE:20261028\r\nSUMMARY:Away\r\n")));
  // The event has no rule; the extra date alone gives the second occurrence. The end comes from
  // the duration: 17:00 UTC plus 45 minutes is 18:45 in Berlin.
  store.write("calendars/work/call.ics",
              calendarFile(event("call", "DTSTART:20261030T170000Z\r\nDURATION:PT45M\r\nRDATE:20261113T170000Z\r\nSUMMARY:Call\r\n")));
  // A time with neither Z nor TZID is read in the user's zone, so 08:00 stays 08:00 there.
  store.write("calendars/work/floating.ics",
              calendarFile(event("floating", "DTSTART:20261104T080000\r\nDTEND:20261104T083000\r\nSUMMARY:Local\r\n")));
  // Both this event and the draft below start inside the period and are well formed, so it is the
  // file name that keeps them out: one begins with a dot, the other does not end in .ics.
  store.write("calendars/work/.hidden.ics", calendarFile(event("hidden", "DTSTART:20261104T080000Z\r\nSUMMARY:Hidden\r\n")));
  store.write("calendars/work/draft.tmp", calendarFile(event("draft", "DTSTART:20261104T080000Z\r\nSUMMARY:Draft\r\n")));

  Json answer = store.listEvents("2026-10-20T00:00:00+02:00", "2026-11-19T00:00:00+01:00");
  EXPECT_EQ(starts(answer), (std::vector<std::string>{
                                "2026-10-26T00:00:00+01:00 Away",
                                "2026-10-26T09:00:00+01:00 Standup",  // the wall-clock time kept after the clock change
                                "2026-10-30T18:00:00+01:00 Call",
                                "2026-11-04T08:00:00+01:00 Local",
                                "2026-11-09T10:00:00+01:00 Standup later",
                                "2026-11-13T18:00:00+01:00 Call",
                            }));
  const Json& away = answer["payload"]["items"][0];
  EXPECT_EQ(away["end"], "2026-10-28T00:00:00+01:00");
  EXPECT_EQ(away["allDay"], true);
  EXPECT_EQ(answer["payload"]["items"][2]["end"], "2026-10-30T18:45:00+01:00");
  // Occurrences carry the UID of their event, so an id does not tell one occurrence from the next.
  EXPECT_EQ(answer["payload"]["items"][1]["id"], "standup");
  EXPECT_EQ(answer["payload"]["items"][1]["calendar"], "Work");
}

// The rules start in 1990 and have no end, so an occurrence in 2026 must be found across more than
// 36 years of earlier ones. The listed day is 20 October, Berlin time.
TEST(List, FollowsRulesFromLongAgoIntoThePeriod) {
  Store store;
  // The occurrence of 19 October runs from 23:00 to 01:00 and so reaches one hour into the period,
  // although it starts before it.
  store.write("calendars/work/old.ics",
              calendarFile(event("night", "DTSTART;TZID=Europe/Berlin:19900101T230000\r\nDURATION:PT2H\r\n"
                                          "RRULE:FREQ=DAILY\r\nSUMMARY:Night shift\r\n")));
  // 14:00 in Honolulu is 00:00 UTC of the next day and 02:00 in Berlin. The occurrence is dated 19
  // October in its own zone but falls on the 20th here, so the search has to allow for the offset.
  store.write("calendars/work/hawaii.ics",
              calendarFile(event("hawaii", "DTSTART;TZID=Pacific/Honolulu:19900101T140000\r\nDURATION:PT15M\r\n"
                                           "RRULE:FREQ=DAILY\r\nSUMMARY:Hawaii\r\n")));
  // 1 January 1990 was a Monday, and the three days repeat weekly. The occurrence begun on Monday
  // 19 October lasts until midnight on the 22nd and covers the listed day.
  store.write("calendars/work/away.ics",
              calendarFile(event("away", "DTSTART;VALUE=DATE:19900101\r\nDTEND;VALUE=DATE:19900104\r\n"
                                         "RRULE:FREQ=WEEKLY\r\nSUMMARY:Away\r\n")));
  // The exception date removes the ordinary lunch of 20 October. The override belongs to 2 January
  // 1990 but now takes place on 20 October 2026, so looking only at occurrences whose original
  // time is near the period would miss it.
  store.write("calendars/work/lunch.ics",
              calendarFile(event("lunch", "DTSTART;TZID=Europe/Berlin:19900101T120000\r\nDURATION:PT1H\r\n"
                                          "RRULE:FREQ=DAILY\r\nEXDATE;TZID=Europe/Berlin:20261020T120000\r\nSUMMARY:Lunch\r\n") +
                           event("lunch", "RECURRENCE-ID;TZID=Europe/Berlin:19900102T120000\r\n"
                                          "DTSTART;TZID=Europe/Berlin:20261020T150000\r\nDURATION:PT1H\r\nSUMMARY:Lunch moved\r\n")));

  // Occurrences that began before the period and last into it are in it, whatever the zone's offset.
  EXPECT_EQ(starts(store.listEvents("2026-10-20T00:00:00+02:00", "2026-10-21T00:00:00+02:00")),
            (std::vector<std::string>{
                "2026-10-19T00:00:00+02:00 Away",
                "2026-10-19T23:00:00+02:00 Night shift",
                "2026-10-20T02:00:00+02:00 Hawaii",
                "2026-10-20T15:00:00+02:00 Lunch moved",
                "2026-10-20T23:00:00+02:00 Night shift",
            }));
}

// One file may hold several events, and an override is matched to its event by UID as well as by
// time. A repeats on 2, 3 and 4 November, and its override moves the 3rd from 09:00 to 16:00
// Berlin time. B adds two periods of its own.
TEST(List, ReadsEveryEventOfAFileAndExtraPeriodsWithTheirOwnEnds) {
  Store store;
  // B normally lasts an hour, but its added periods keep their own lengths: the first names its
  // end and lasts 90 minutes, the second gives a duration of two hours.
  store.write("calendars/work/shared.ics",
              calendarFile(event("a", "DTSTART:20261102T080000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:A\r\n") +
                           event("b", "DTSTART:20261102T080000Z\r\nDURATION:PT1H\r\nSUMMARY:B\r\n"
                                      "RDATE;VALUE=PERIOD:20261105T100000Z/20261105T113000Z,20261106T100000Z/PT2H\r\n") +
                           // moves A's second occurrence only: B's has the same time but is not A's
                           event("a", "RECURRENCE-ID:20261103T080000Z\r\nDTSTART:20261103T150000Z\r\nDURATION:PT1H\r\n"
                                      "SUMMARY:A moved\r\n")));
  // Four occurrences a day since January 2014 make about 18,760 before the day checked below. An
  // expansion that gives up after a fixed, smaller number of steps would come back empty.
  store.write("calendars/work/hourly.ics",
              calendarFile(event("hourly", "DTSTART;TZID=Europe/Berlin:20140101T010000\r\nDURATION:PT10M\r\n"
                                           "RRULE:FREQ=HOURLY;INTERVAL=6\r\nSUMMARY:Every six hours since 2014\r\n")));
  Json answer = store.listEvents("2026-11-02T00:00:00+01:00", "2026-11-08T00:00:00+01:00", {{"calendar", "Work"}});
  std::vector<std::string> listed;
  for (const Json& item : answer["payload"]["items"]) {
    // The six-hourly event shares the calendar, so it is filtered out by id here and checked
    // separately. Start and end are joined because the lengths matter as much as the starts.
    if (item["id"] != "hourly") listed.push_back(item["start"].get<std::string>() + "/" + item["end"].get<std::string>() + " " + item["title"].get<std::string>());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "2026-11-02T09:00:00+01:00/2026-11-02T10:00:00+01:00 A",
                        "2026-11-02T09:00:00+01:00/2026-11-02T10:00:00+01:00 B",
                        "2026-11-03T16:00:00+01:00/2026-11-03T17:00:00+01:00 A moved",
                        "2026-11-04T09:00:00+01:00/2026-11-04T10:00:00+01:00 A",
                        "2026-11-05T11:00:00+01:00/2026-11-05T12:30:00+01:00 B",
                        "2026-11-06T11:00:00+01:00/2026-11-06T13:00:00+01:00 B",
                    }));
  std::vector<std::string> hourly;
  Json day = store.listEvents("2026-11-04T00:00:00+01:00", "2026-11-05T00:00:00+01:00");
  for (const Json& item : day["payload"]["items"]) {
    if (item["id"] == "hourly") hourly.push_back(item["start"]);
  }
  EXPECT_EQ(hourly, (std::vector<std::string>{"2026-11-04T01:00:00+01:00", "2026-11-04T07:00:00+01:00",
                                              "2026-11-04T13:00:00+01:00", "2026-11-04T19:00:00+01:00"}))
      << "an hourly rule begun twelve years ago: " << day;
}

// The answer has to be valid JSON whatever bytes a file holds. A sequence that could still have
// become a character counts as one error, so the two bytes of the cut one give one mark. A
// surrogate fails at its second byte, so its three bytes give three marks.
TEST(List, AnswersTextThatIsNotUtf8WithReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  Store store;
  struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"a stray byte", "Tea \xFF", "Tea " + replacement},
      {"a surrogate encoded in UTF-8", "Tea \xED\xA0\x80", "Tea " + replacement + replacement + replacement},
      {"a character cut short", "Tea \xE4\xB8", "Tea " + replacement},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, which leaves one item to look at. The line end follows
    // the bad bytes directly, so a decoder that swallowed it would spoil the next line.
    store.write("calendars/work/tea.ics",
                calendarFile(event("tea", "DTSTART:20261104T080000Z\r\nDTEND:20261104T083000Z\r\nSUMMARY:" + c.bytes + "\r\n")));
    Json answer = store.listEvents("2026-11-01T00:00:00+01:00", "2026-11-10T00:00:00+01:00");
    ASSERT_EQ(answer["ok"], true) << c.name << ": " << answer;
    EXPECT_EQ(answer["payload"]["items"][0]["title"], c.shown) << c.name;
  }
}

// Unfolding removes the line break and one space after it: " room" and "  7 " join to " room 7 ".
// The backslash and n in the description are two characters in the file and become one line break,
// with the space after it kept.
TEST(List, KeepsTheSpacesAroundValues) {
  Store store;
  store.write("calendars/work/padded.ics",
              calendarFile(event("padded", "DTSTART:20261104T080000Z\r\nDTEND:20261104T083000Z\r\n"
                                           "SUMMARY:  padded  \r\nLOCATION: room\r\n  7 \r\nDESCRIPTION:\tnotes\\n \r\n")));
  Json answer = store.listEvents("2026-11-01T00:00:00+01:00", "2026-11-10T00:00:00+01:00");
  // The size is asserted first because reading element 0 of an empty const array is undefined.
  ASSERT_EQ(answer["payload"]["items"].size(), 1u) << answer;
  const Json& item = answer["payload"]["items"][0];
  EXPECT_EQ(item["title"], "  padded  ");
  EXPECT_EQ(item["location"], " room 7 ") << "unfolded, then kept whole";
  EXPECT_EQ(item["notes"], "\tnotes\n ");
}

// The rule alone gives 24 starts a day from 2 to 29 November, 672 in all, against a limit of 200.
// Stopping at 200 while still reading files would lose "once", which comes from the second file
// but starts first. "late" falls behind the limit.
TEST(List, ListsTheEarliestWhenAFrequentRuleFillsThePeriod) {
  Store store;
  store.write("calendars/work/a-hourly.ics",
              calendarFile(event("hourly", "DTSTART:20261102T000000Z\r\nRRULE:FREQ=HOURLY\r\nSUMMARY:hourly\r\n")));
  store.write("calendars/work/b-once.ics", calendarFile(event("once", "DTSTART:20261101T120000Z\r\nSUMMARY:once\r\n")));
  store.write("calendars/work/c-late.ics", calendarFile(event("late", "DTSTART:20261129T120000Z\r\nSUMMARY:late\r\n")));
  Json answer = store.listEvents("2026-11-01T00:00:00Z", "2026-11-30T00:00:00Z");
  const Json& items = answer["payload"]["items"];
  ASSERT_EQ(items.size(), 200u);
  EXPECT_EQ(answer["payload"]["more"], true);
  EXPECT_EQ(items[0]["title"], "once") << "the earliest, though its file was read after the rule's";
  EXPECT_EQ(items[1]["start"], "2026-11-02T01:00:00+01:00");
  // "once" takes place 0, so this is the rule's start number 199, 198 hours after the first: 10
  // November, 06:00 UTC.
  EXPECT_EQ(items[199]["start"], "2026-11-10T07:00:00+01:00") << "the rule's 199th hour";
}

// Two hundred and one events make one more than an answer holds. After that, two events at the
// same time show how ties are ordered and where long texts are cut.
TEST(List, SortsStablyCapsAndClips) {
  Store store;
  for (int i = 0; i < 201; ++i) {
    // The day runs from 1 to 20 while the hour falls by one after each 20 events, so file order
    // differs from time order: number 0 is the 1st at 10:00, number 20 the 1st at 09:00. Number
    // 200 wraps round to the same start as number 0.
    char start[32];
    std::snprintf(start, sizeof start, "202611%02dT%02d0000Z", 1 + i % 20, 10 - i / 20 % 10);
    char name[32];
    std::snprintf(name, sizeof name, "calendars/work/e%03d.ics", i);
    store.write(name, calendarFile(event("e" + std::to_string(i), std::string("DTSTART:") + start + "\r\nSUMMARY:e" + std::to_string(i) + "\r\n")));
  }
  Json all = store.listEvents("2026-11-01T00:00:00Z", "2026-11-30T00:00:00Z");
  EXPECT_EQ(all["payload"]["items"].size(), 200u);
  EXPECT_EQ(all["payload"]["more"], true);
  // Exactly 200 events are left. A full answer is not a sign of more; there has to be a 201st.
  std::filesystem::remove(std::filesystem::path(store.root()) / "calendars/work/e200.ics");
  EXPECT_EQ(store.listEvents("2026-11-01T00:00:00Z", "2026-11-30T00:00:00Z")["payload"]["more"], false);

  // Christmas lies outside the November events, so the next listing holds these two alone.
  store.write("calendars/work/same-a.ics", calendarFile(event("a", "DTSTART:20261225T100000Z\r\nSUMMARY:first\r\n")));
  // The location is one character over its limit of 300 and gets cut; the notes have 500
  // characters and come back whole.
  store.write("calendars/work/same-b.ics",
              calendarFile(event("b", "DTSTART:20261225T100000Z\r\nSUMMARY:second\r\nLOCATION:" + std::string(301, 'l') +
                                          "\r\nDESCRIPTION:" + std::string(500, 'n') + "\r\n")));
  Json same = store.listEvents("2026-12-25T00:00:00Z", "2026-12-26T00:00:00Z");
  ASSERT_EQ(same["payload"]["items"].size(), 2u);
  EXPECT_EQ(same["payload"]["items"][0]["title"], "first") << "equal starts keep the store's order";
  // A text the event does not have is left out of the item instead of being sent as null or empty.
  EXPECT_FALSE(same["payload"]["items"][0].contains("location"));
  EXPECT_EQ(same["payload"]["items"][1]["location"], std::string(300, 'l') + "\u2026");
  EXPECT_EQ(same["payload"]["items"][1]["notes"], std::string(500, 'n'));
}

// A zone the file defines for itself, under a name of its own.
std::string ownZone(const std::string& tzid, const std::string& standard, const std::string& daylight) {
  // Standard time starts on the last Sunday of October, so the offset before it is the daylight
  // one. The first DTSTART lies in 1970, and the yearly rule carries the change on to 2026.
  std::string zone = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:" + daylight + "\r\nTZOFFSETTO:" + standard +
                     "\r\nEND:STANDARD\r\n";
  // A zone without clock changes needs no daylight part; its standard part then changes from an
  // offset to the same offset.
  if (daylight != standard) {
    zone += "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:" +
            standard + "\r\nTZOFFSETTO:" + daylight + "\r\nEND:DAYLIGHT\r\n";
  }
  return zone + "END:VTIMEZONE\r\n";
}

// Each reminder is due at 11:00 on 4 November in its file's zone, and the answer gives that moment
// in Berlin time. At +05:00 that is 06:00 UTC, or 07:00; in New York, at -05:00, 16:00 UTC, or
// 17:00; in Tokyo 02:00 UTC, or 03:00.
TEST(List, ReadsDueTimesInTheZonesTheFilesDefine) {
  Store store;
  struct {
    const char* name;
    std::string zone;
    std::string tzid;
    const char* due;
  } cases[] = {
      {"a name of the file's own", ownZone("Office time", "+0500", "+0500"), "Office time", "2026-11-04T07:00:00+01:00"},
      {"a zone database name after a prefix", ownZone("/mozilla.org/20050126_1/America/New_York", "-0500", "-0400"),
       "/mozilla.org/20050126_1/America/New_York", "2026-11-04T17:00:00+01:00"},
      {"another program's name for a database zone", ownZone("W. Europe Standard Time", "+0100", "+0200"),
       "W. Europe Standard Time", "2026-11-04T11:00:00+01:00"},
      {"a database name", ownZone("Asia/Tokyo", "+0900", "+0900"), "Asia/Tokyo", "2026-11-04T03:00:00+01:00"},
  };
  for (const auto& c : cases) {
    // The same file is replaced for each row, so one reminder exists at a time. The zone name is
    // quoted in DUE but not in the TZID line of the definition, so the quotes must come off before
    // the two are matched.
    store.write("reminders/home/due.ics",
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + c.zone +
                    "BEGIN:VTODO\r\nUID:due\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Due\r\nDUE;TZID=\"" + c.tzid +
                    "\":20261104T110000\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    Json answer = store.askFor({{"op", "list"}, {"kind", "reminder"}, {"from", "2026-11-04T00:00:00+01:00"},
                                {"to", "2026-11-04T23:59:59+01:00"}});
    ASSERT_EQ(answer["payload"]["items"].size(), 1u) << c.name << ": " << answer;
    EXPECT_EQ(answer["payload"]["items"][0]["due"], c.due) << c.name;
  }
}

// The order runs from title to start, end, length and then the calendar. Blank covers Unicode
// spaces too. An empty end is an error for an all-day event, which needs a date there. Unlike the
// listing limit, the 31 days have no spare second: from 3 November 10:00, 4 December 10:00:01 is
// too late.
TEST(Create, ChecksInOrderAndSavesNothingOnFailure) {
  Store store;
  store.write("calendars/locked/displayname", "Locked");
  // The folder can still be read and entered, so the calendar is found by its name, but no file
  // can be created in it.
  std::filesystem::permissions(std::filesystem::path(store.root()) / "calendars/locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string start = "2026-11-03T10:00:00+01:00";
  struct {
    const char* name;
    Json request;
    Json answer;
  } cases[] = {
      {"no title", {{"start", start}}, failure("BAD_PARAMS", "title is needed (at most 300 characters)")},
      {"a blank title", {{"title", " \t "}, {"start", start}}, failure("BAD_PARAMS", "title is needed (at most 300 characters)")},
      {"a title of no-break and ideographic spaces", {{"title", "\u00a0\u3000"}, {"start", start}},
       failure("BAD_PARAMS", "title is needed (at most 300 characters)")},
      {"301 characters", {{"title", std::string(301, 't')}, {"start", start}},
       failure("BAD_PARAMS", "title is needed (at most 300 characters)")},
      {"no start", {{"title", "x"}}, failure("BAD_PARAMS", "start is needed")},
      {"an unreadable end", {{"title", "x"}, {"start", start}, {"end", "soon"}},
       failure("BAD_PARAMS", "end must be a date and time like 2026-11-03T10:00:00+01:00")},
      {"an end at the start", {{"title", "x"}, {"start", start}, {"end", start}}, failure("BAD_PARAMS", "end must be after start")},
      {"an all-day event with an empty end", {{"title", "x"}, {"start", start}, {"end", ""}, {"allDay", true}},
       failure("BAD_PARAMS", "a date is needed")},
      {"an all-day end before its start",
       {{"title", "x"}, {"start", start}, {"end", "2026-11-02T10:00:00+01:00"}, {"allDay", true}},
       failure("BAD_PARAMS", "end must not be before start")},
      {"31 days and a second", {{"title", "x"}, {"start", start}, {"end", "2026-12-04T10:00:01+01:00"}},
       failure("BAD_PARAMS", "an event of at most 31 days")},
      {"an unknown calendar", {{"title", "x"}, {"start", start}, {"calendar", "Play"}},
       failure("NOT_FOUND", "no calendar or list called Play")},
      {"a read-only calendar", {{"title", "x"}, {"start", start}, {"calendar", "Locked"}},
       failure("FORBIDDEN", "the calendar Locked cannot be changed")},
  };
  for (const auto& c : cases) {
    Json request = c.request;
    request["op"] = "create";
    EXPECT_EQ(store.askFor(request), c.answer) << c.name;
  }
  // The rows that name a start use 3 November, so an event saved in spite of its failure would
  // turn up in this listing.
  EXPECT_EQ(store.listEvents("2026-11-01T00:00:00Z", "2026-12-01T00:00:00Z")["payload"]["items"].size(), 0u);
  // This store has access but no collections. The two kinds fail with different messages, and the
  // reminder needs no start or due time to get that far.
  PimStore empty;
  empty.write("access.json", fullAccess);
  EXPECT_EQ(empty.askFor({{"op", "create"}, {"title", "x"}, {"start", start}}),
            failure("NOT_FOUND", "there is no calendar to add to"));
  EXPECT_EQ(empty.askFor({{"op", "create"}, {"kind", "reminder"}, {"title", "x"}}),
            failure("NOT_FOUND", "there is no Reminders list to add to"));
}

// What is created goes through the files and is read back by "list", so the saved form and the
// reading of it are checked together.
TEST(Create, SavesEventsAndRemindersThatListShows) {
  Store store;
  // The kind "task" is not "reminder", so this becomes an event in "Work". The title is not blank,
  // and its outer spaces are kept.
  Json made = store.askFor({{"op", "create"}, {"title", " Dentist "}, {"start", "2026-11-03T10:00:00+01:00"},
                            {"location", "Main St"}, {"kind", "task"}});
  ASSERT_EQ(made["ok"], true) << made;
  EXPECT_EQ(made["payload"]["calendar"], "Work");
  EXPECT_EQ(made["payload"]["end"], "2026-11-03T11:00:00+01:00") << "one hour by default";
  // The start is 6 November in Berlin as an instant, but the text's own date, the 5th, counts. The
  // end names the last day included, so a trip to the 6th is listed further down as ending at
  // midnight on the 7th.
  Json allDay = store.askFor({{"op", "create"}, {"title", "Trip"}, {"allDay", true},
                              {"start", "2026-11-05T23:00:00-08:00"}, {"end", "2026-11-06T01:00:00+01:00"}});
  EXPECT_EQ(allDay["payload"]["start"], "2026-11-05T00:00:00+01:00") << "the day of the first 10 characters";
  Json listed = store.listEvents("2026-11-03T00:00:00+01:00", "2026-11-07T00:00:00+01:00");
  // Two spaces stand before "Dentist": one comes from starts(), the other belongs to the title.
  EXPECT_EQ(starts(listed), (std::vector<std::string>{"2026-11-03T10:00:00+01:00  Dentist ", "2026-11-05T00:00:00+01:00 Trip"}))
      << "read back untrimmed";
  // The returned id is also the file's name, which lets the test look at the saved text itself.
  std::ifstream saved(std::filesystem::path(store.root()) / "calendars/work" / (made["payload"]["id"].get<std::string>() + ".ics"));
  std::string file((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_NE(file.find("SUMMARY: Dentist \r\n"), std::string::npos) << "saved with its spaces";
  EXPECT_EQ(listed["payload"]["items"][0]["id"], made["payload"]["id"]);
  EXPECT_EQ(listed["payload"]["items"][0]["location"], "Main St");
  EXPECT_EQ(listed["payload"]["items"][1]["end"], "2026-11-07T00:00:00+01:00");

  EXPECT_EQ(store.askFor({{"op", "create"}, {"title", "Month"}, {"start", "2026-12-01T00:00:00Z"},
                          {"end", "2027-01-01T00:00:00Z"}})["ok"],
            true)
      << "exactly 31 days";

  // The due time loses its seconds, 09:30:45 becoming 09:30:00, and a reminder takes no location.
  Json reminder = store.askFor({{"op", "create"}, {"kind", "reminder"}, {"title", "Call"}, {"notes", "about the bill"},
                                {"due", "2026-11-04T09:30:45+01:00"}, {"location", "ignored"}});
  EXPECT_EQ(reminder["payload"]["list"], "Home");
  Json reminders = store.askFor({{"op", "list"}, {"kind", "reminder"}, {"from", "2026-11-04T00:00:00+01:00"},
                                 {"to", "2026-11-05T00:00:00+01:00"}});
  Json expected = {{"completed", false}, {"due", "2026-11-04T09:30:00+01:00"}, {"list", "Home"},
                   {"notes", "about the bill"}, {"title", "Call"}, {"id", reminder["payload"]["id"]}};
  // The item is compared as a whole, which also proves that the location was not passed on.
  EXPECT_EQ(reminders["payload"]["items"], Json::array({expected}));
  std::ifstream savedReminder(std::filesystem::path(store.root()) / "reminders/home" /
                              (reminder["payload"]["id"].get<std::string>() + ".ics"));
  std::string reminderText((std::istreambuf_iterator<char>(savedReminder)), {});
  // The due time is saved as wall-clock time with its zone, not converted to UTC. That form needs
  // the zone's definition in the same file, which the next check looks for.
  EXPECT_NE(reminderText.find("DUE;TZID=Europe/Berlin:20261104T093000\r\n"), std::string::npos) << reminderText;
  EXPECT_NE(reminderText.find("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"), std::string::npos)
      << "the zone under its plain name, with its definition";
  EXPECT_EQ(reminderText.find("UNTIL="), std::string::npos) << "no rule ends in local time: " << reminderText;
}

// One folder holds an event and a task and is reached by two links among the calendars and one
// among the reminders. Each kind must list its own item alone, and the second link must double
// neither the name nor the item.
TEST(Collections, AMixedCollectionLinkedIntoBothAreasListsEachItemOnce) {
  PimStore store;
  store.write("access.json", fullAccess);
  store.write("shared/team/displayname", "Team");
  store.write("shared/team/meeting.ics",
              calendarFile(event("meeting", "DTSTART:20261104T080000Z\r\nDURATION:PT1H\r\nSUMMARY:Meeting\r\n")));
  store.write("shared/team/task.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:task\r\nDTSTAMP:20260101T000000Z\r\n"
              "SUMMARY:Task\r\nDUE:20261104T090000Z\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  const std::filesystem::path root = store.root();
  // The store has written nothing under these two folders yet, and a link cannot be created in a
  // folder that does not exist.
  for (const char* area : {"calendars", "reminders"}) std::filesystem::create_directories(root / area);
  std::filesystem::create_directory_symlink(root / "shared/team", root / "calendars/team");
  std::filesystem::create_directory_symlink(root / "shared/team", root / "calendars/team-again");
  std::filesystem::create_directory_symlink(root / "shared/team", root / "reminders/team");
  for (const char* kind : {"event", "reminder"}) {
    Json answer = store.askFor({{"op", "list"}, {"kind", kind}, {"from", "2026-11-04T00:00:00+01:00"},
                                {"to", "2026-11-05T00:00:00+01:00"}});
    EXPECT_EQ(answer["payload"]["calendars"], Json::array({"Team"})) << kind << ": linked twice, one collection";
    ASSERT_EQ(answer["payload"]["items"].size(), 1u) << kind << ": " << answer;
    // The kind is turned into a std::string so that the texts are compared, not the addresses of
    // two literals.
    EXPECT_EQ(answer["payload"]["items"][0]["title"], kind == std::string("event") ? "Meeting" : "Task");
  }
}

// A valid choice by the user comes first, then the first writable collection that already holds
// items of the kind. Each creation adds an event, so the order of the steps below matters.
TEST(Collections, NewItemsGoWhereTheUserChoseElseWhereTheirKindAlreadyIs) {
  Store store;  // "work" (calendars) and "home" (reminders), both empty
  store.write("calendars/archive/displayname", "Archive");
  store.write("calendars/archive/old.ics",
              calendarFile(event("old", "DTSTART:20200101T080000Z\r\nSUMMARY:Old\r\n")));
  store.write("calendars/zoo/displayname", "Zoo");
  store.write("calendars/zoo/visit.ics", calendarFile(event("visit", "DTSTART:20200101T080000Z\r\nSUMMARY:Visit\r\n")));
  // "Archive" holds an event and would come before "Zoo", but it cannot be written to and has to
  // be passed over.
  std::filesystem::permissions(std::filesystem::path(store.root()) / "calendars/archive", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto createdIn = [&] {
    Json made = store.askFor({{"op", "create"}, {"title", "New"}, {"start", "2026-11-03T10:00:00+01:00"}});
    // If the payload names no calendar, the whole answer is returned as text, so a failed
    // comparison shows what came back.
    return made["payload"].value("calendar", made.dump());
  };
  // "Work" is writable too, but is still empty and therefore loses to "Zoo".
  EXPECT_EQ(createdIn(), "Zoo") << "the first writable collection that holds events";
  // The choice is the folder's name, "work", not the shown name "Work", and the newline after it
  // does no harm.
  store.write("calendars/.default", "work\n");
  EXPECT_EQ(createdIn(), "Work") << "the user's choice";
  // The step before left an event in "Work", which comes ahead of "Zoo", so the fallback now gives
  // a different answer than it did at first.
  store.write("calendars/.default", "gone\n");
  EXPECT_EQ(createdIn(), "Work") << "a choice of no collection is passed over; Work now holds events";
  // Files in a folder without write permission cannot be deleted, so the permission is given back
  // while the store still exists.
  std::filesystem::permissions(std::filesystem::path(store.root()) / "calendars/archive", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kelvo::test
