// kelvo-pim over a store that other programs change while it reads.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/pim/pim_process.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

// The hour from 09:00 to 10:00 UTC on 10 March 2026 lies inside the single day the test lists, so
// a readable file must show up.
std::string eventFile(const std::string& uid, const std::string& title) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nSUMMARY:" + title +
         "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The name stands in FN and again as the first part of N; the semicolons leave the other four
// parts empty.
std::string card(const std::string& uid, const std::string& name) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

// Replaces a file whole, the way careful programs do.
void replace(const std::filesystem::path& file, const std::string& content) {
  // The temporary file sits in the same folder so that the rename stays within one file system,
  // where it swaps the name in one step.
  std::filesystem::path temporary = file.parent_path() / ".replacing.tmp";
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // the rename shows it to readers.
  std::ofstream(temporary, std::ios::binary) << content;
  std::filesystem::rename(temporary, file);
}

// Rewrites a file in place in two steps, the way careless programs do.
void rewriteInPlace(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The flush puts half a file where a reader can meet it; without it both halves could leave the
  // buffer together.
  out << content.substr(0, content.size() / 2) << std::flush;
  out << content.substr(content.size() / 2);
}

// Each entry must hold the key as a string: indexing a const Json does not cope with a missing
// key.
std::vector<std::string> values(const Json& list, const char* key) {
  std::vector<std::string> found;
  for (const Json& entry : list) found.push_back(entry[key]);
  return found;
}

// One thread keeps changing files while this one sends 60 rounds of two requests. Steady and
// swapped entries must appear exactly once in each answer. Fleeting and careless files may be
// seen, missed or caught half written, so nothing is asserted about them; they only must not make
// a request fail.
TEST(ChangingStore, EveryListAndSearchAnswersWhileFilesAreReplacedAddedAndRemoved) {
  PimStore store;
  store.write("access.json", R"({"calendar":"fullAccess","reminders":"fullAccess","contacts":"fullAccess"})");
  store.write("calendars/work/steady.ics", eventFile("steady", "Steady"));
  store.write("calendars/work/swapped.ics", eventFile("swapped", "Swapped A"));
  store.write("calendars/work/broken.ics", "END:VEVENT\r\nBEGIN:VCALENDAR\r\n");  // warned about, never aloud
  store.write("contacts/people/ana.vcf", card("ana", "Ana Steady"));
  store.write("contacts/people/anabel.vcf", card("anabel", "Anabel Swapped"));
  const std::filesystem::path calendar = store.root() + "/calendars/work";
  const std::filesystem::path people = store.root() + "/contacts/people";

  // Both threads use the flag without a lock, so it has to be atomic.
  std::atomic<bool> stop = false;
  std::thread otherProgram([&] {
    for (int round = 0; !stop; ++round) {
      // Odd and even rounds alternate the title. The UID stays the same, so either version is the
      // same event.
      replace(calendar / "swapped.ics", eventFile("swapped", round % 2 ? "Swapped B" : "Swapped A"));
      replace(people / "anabel.vcf", card("anabel", round % 2 ? "Anabel Swapped" : "Anabella Swapped"));
      std::ofstream(calendar / "fleeting.ics", std::ios::binary) << eventFile("fleeting", "Fleeting");
      std::ofstream(people / "fleeting.vcf", std::ios::binary) << card("fleeting", "Ana Fleeting");
      rewriteInPlace(calendar / "careless.ics", eventFile("careless", "Careless"));
      rewriteInPlace(people / "careless.vcf", card("careless", "Ana Careless"));
      std::filesystem::remove(calendar / "fleeting.ics");
      std::filesystem::remove(people / "fleeting.vcf");
    }
  });
  for (int request = 0; request < 60; ++request) {
    Json events = store.askFor({{"op", "list"}, {"from", "2026-03-10T00:00:00Z"}, {"to", "2026-03-11T00:00:00Z"}});
    ASSERT_EQ(events["ok"], true) << events;
    std::vector<std::string> titles = values(events["payload"]["items"], "title");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Steady"), 1);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Swapped A") + std::count(titles.begin(), titles.end(), "Swapped B"), 1)
        << "a file replaced whole is read whole, old or new";

    // Both names of the swapped person contain the query, so a swap never takes that person out of
    // the matches.
    Json found = store.askFor({{"op", "contacts"}, {"query", "ana"}});
    ASSERT_EQ(found["ok"], true) << found;
    std::vector<std::string> names = values(found["payload"]["people"], "name");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Ana Steady"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Anabel Swapped") + std::count(names.begin(), names.end(), "Anabella Swapped"), 1);
  }
  // The flag comes before the join, since the writer loops until it is set and the join would
  // otherwise wait forever.
  stop = true;
  otherProgram.join();
}

}  // namespace
}  // namespace kelvo::test
