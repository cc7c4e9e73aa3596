// Hostile iCalendar and vCard files through the store's readers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pim/store/icalendar.h"
#include "pim/store/vcard.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelvo::pim::silenceICalendarWarnings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kelvo::pim::LocalZone zone("Europe/Berlin");
  std::string_view file(reinterpret_cast<const char*>(data), size);
  // Both bounds are UTC, so on Berlin's winter clock the window runs from 01:00 on 1 January to
  // 01:00 on 1 February.
  auto from = kelvo::pim::isoIn("2026-01-01T00:00:00Z").value();
  auto to = kelvo::pim::isoIn("2026-02-01T00:00:00Z").value();
  // All three readers get the same bytes, so each also meets files in the other's format.
  kelvo::pim::eventsIn(file, from, to, zone, "fuzz");
  kelvo::pim::remindersDueIn(file, from, to, zone, "fuzz");
  kelvo::pim::parseVCards(file);
  return 0;
}
