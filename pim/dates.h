#pragma once
// Points in time as requests and responses write them (internet date and
// time with an offset), local days of the user's calendar, and clipped texts.
// Thread contract: any thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include "pim/store/instant.h"

namespace kelvo::pim {


// The user's time zone, fixed when the helper starts.
class LocalZone {
 public:
  // The system's zone: the TZ variable when set, else the system setting.
  static LocalZone system();
  explicit LocalZone(const std::string& identifier);
  // Whether the time-zone database has a zone of that name.
  static bool known(const std::string& identifier);

  const std::string& identifier() const { return loaded().identifier; }
  // The zone's offset from UTC at that instant.
  std::chrono::seconds offsetAt(Instant instant) const;
  // Local midnight of that day, or the first instant of the day when a clock
  // change skips midnight; nothing when the day does not exist.
  std::optional<Instant> midnight(int year, int month, int day) const;
  // The instant of a wall-clock time of this zone (the first valid one when a clock change skips it).
  std::optional<Instant> instant(int year, int month, int day, int hour, int minute, int second) const;
  // The wall-clock date and time of this zone at the instant.
  std::chrono::local_time<std::chrono::seconds> local(Instant instant) const;

 private:
  // The zone is made on first use (from the system's setting, unless named):
  // many requests never need it, and each request starts a process.
  struct Loaded {
    std::once_flag once;
    std::string identifier;  // empty until made, for the system's zone
    std::unique_ptr<const icu::TimeZone> zone;
  };
  LocalZone() : state_(std::make_shared<Loaded>()) {}
  const Loaded& loaded() const;
  const icu::TimeZone& zone() const { return *loaded().zone; }

  std::shared_ptr<Loaded> state_;
};

// Reads a complete date and time with seconds, an optional fraction of 1 to 9
// digits and a zone ("Z" or an offset such as +01:00).
std::optional<Instant> isoIn(std::string_view text);
// Writes the instant in the zone, whole seconds, with the zone's offset then.
std::string isoOut(Instant instant, const LocalZone& zone);

// The request member as a point in time; nothing when it is missing, not
// text or empty. Unreadable text raises BAD_PARAMS naming the member.
std::optional<Instant> date(const nlohmann::json& request, const char* member);

// Local midnight of the day the member's first 10 characters name.
Instant localDay(const nlohmann::json& request, const char* member, const LocalZone& zone);

// The text cut to `count` characters and marked with "…" when longer.
std::optional<std::string> clip(const std::optional<std::string>& text, std::size_t count);

}  // namespace kelvo::pim
