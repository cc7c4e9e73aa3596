#pragma once
// Reads, for many elements at once, the facts that questions about them will
// need and that libatspi does not keep current: states, names, texts, values,
// frames, labels, and everything of the elements it never caches (the cells
// GTK makes on demand).
// The questions go out in at most four rounds, each awaited as one.
// Thread contract: callers hold the AT-SPI lock.

#include <atspi/atspi.h>

#include <vector>

#include "computer/platform/accessibility.h"

namespace kelvo::platform {

// Besides what an element is and says of itself now (role and interfaces
// where libatspi does not keep them, states), which is always read.
struct FactsWanted {
  bool label = false;  // the name, or for an unnamed element its label's name and its description
  bool value = false;  // text or number
  bool frame = false;
  AtspiCoordType frameIn = ATSPI_COORD_TYPE_SCREEN;  // window coordinates for apps that answer relative to their window
};

// Elements other than AT-SPI ones are left out; facts read already are not read again.
void readAhead(const std::vector<Element>& elements, const FactsWanted& wanted, int timeoutMilliseconds);

}  // namespace kelvo::platform
