// Whole kelvo-pim requests against a small store in a temporary directory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "pim/access.h"
#include "pim/dispatcher.h"
#include "pim/store/file_store.h"
#include "pim/store/icalendar.h"

namespace {

// A directory of this process's own, so that parallel fuzzing jobs keep apart.
std::filesystem::path storeRoot() {
  return std::filesystem::temp_directory_path() / ("kelvo-pim-fuzz-" + std::to_string(getpid()));
}

void removeStore() { std::filesystem::remove_all(storeRoot()); }

std::filesystem::path smallStore() {
  std::filesystem::path root = storeRoot();
  std::filesystem::remove_all(root);  // what an earlier process with this number left
  std::atexit(removeStore);
  std::filesystem::create_directories(root / "calendars/work");
  std::filesystem::create_directories(root / "reminders/home");
  std::filesystem::create_directories(root / "contacts/book");
  std::ofstream(root / "access.json") << R"({"calendar":"fullAccess","reminders":"fullAccess","contacts":"fullAccess"})";
  std::ofstream(root / "calendars/work/a.ics")
      << "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Europe/Berlin:20261005T090000\r\n"
         "RRULE:FREQ=DAILY\r\nSUMMARY:A\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::ofstream(root / "contacts/book/a.vcf") << "BEGIN:VCARD\r\nFN:Ana Lopez\r\nTEL:+49 30 1234567\r\nEND:VCARD\r\n";
  return root;
}

// Removes what an input created, so that every input meets the same small store.
void forgetCreatedItems(const std::filesystem::path& root) {
  for (const char* area : {"calendars/work", "reminders/home"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / area)) {
      if (entry.path().filename() != "a.ics") std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelvo::pim::silenceICalendarWarnings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kelvo::pim::LocalZone zone("Europe/Berlin");
  static const std::filesystem::path root = smallStore();
  static kelvo::pim::FileStore store(root, zone);
  static kelvo::pim::Helper helper{store, store, zone};
  kelvo::pim::askDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  kelvo::pim::respond(helper, std::string_view(reinterpret_cast<const char*>(data), size)).dump();
  forgetCreatedItems(root);
  return 0;
}
