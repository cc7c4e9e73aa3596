#pragma once
// A point in time, to the microsecond.

#include <chrono>

namespace kelvo::pim {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

}  // namespace kelvo::pim
