#pragma once
// The occurrences of a recurring event: its rule, its extra dates and
// periods, less its exceptions, found quickly however long ago it began.

#include <optional>
#include <vector>

extern "C" {
#include <libical/ical.h>
}

#include "pim/dates.h"

namespace kelvo::pim {

// The instant of a time as the file writes it: in its zone, in UTC, or
// floating (the local zone); a date is its local midnight.
std::optional<Instant> instantOf(const icaltimetype& time, const LocalZone& zone);

struct Occurrence {
  icaltimetype start;
  Instant at;                       // the start's instant
  std::optional<icaltimetype> end;  // an extra period's own end; otherwise the event's length
};

// The occurrences of the master event that start in [earliest, to], and
// perhaps a few that start shortly before `earliest`; those whose start names
// no instant are left out.
std::vector<Occurrence> occurrences(icalcomponent* master, Instant earliest, Instant to, const LocalZone& zone);

}  // namespace kelvo::pim
