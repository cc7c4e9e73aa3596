// Hostile date texts through the date readers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/failure.h"
#include "pim/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kelvo::pim::LocalZone zone("America/Havana");
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto instant = kelvo::pim::isoIn(text)) kelvo::pim::isoOut(*instant, zone);
  // `localDay` takes its text as a member of a request object. A `Failure` is an ordinary refusal
  // of a bad date; an exception of another type escapes and stops the fuzzer.
  try {
    kelvo::pim::localDay(nlohmann::json{{"start", text}}, "start", zone);
  } catch (const kelvo::Failure&) {
  }
  return 0;
}
