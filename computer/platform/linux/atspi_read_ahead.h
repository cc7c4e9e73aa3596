#pragma once
// Reads, for many elements at once, the facts that questions about them will
// need and that libatspi does not keep: texts, values, frames, labels, and
// everything of the elements it never caches (the cells GTK makes on demand).
// The questions go out in at most three rounds, each awaited as one.
// Thread contract: callers hold the AT-SPI lock.

#include <vector>

#include "computer/platform/accessibility.h"

namespace kelvo::platform {

// Besides what an element is (role, states, name, description, interfaces),
// which is always read when libatspi does not keep it.
struct FactsWanted {
  bool label = false;  // the name of the element labelling an unnamed one
  bool value = false;  // text or number
  bool frame = false;
};

// Elements other than AT-SPI ones are left out; facts read already are not read again.
void readAhead(const std::vector<Element>& elements, const FactsWanted& wanted, int timeoutMilliseconds);

}  // namespace kelvo::platform
