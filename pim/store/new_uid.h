#pragma once
// Unique identifiers for new items.

#include <string>

namespace kelvo::pim {

// A random version-4 UUID, upper-case.
std::string newUid();

}  // namespace kelvo::pim
