#pragma once
// An element of another app as libatspi holds it, with what the helper keeps
// of it: its role for good, and facts read ahead in a batch (see
// `Accessibility::prefetch`) for the questions of the thread that asked for
// them, until that thread forgets them.
// Thread contract: every member is guarded by the AT-SPI lock.

#include <atspi/atspi.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/accessibility.h"
#include "computer/platform/linux/role_map.h"

namespace kelvo::platform {

// libatspi is not thread-safe: every call into it holds this lock.
std::recursive_mutex& atspiLock();

// Characters of an element's text read at most; answers cut far shorter.
constexpr int maxTextCharacters = 100000;

// A fact read ahead: the outer optional says whether it was asked for, the
// inner one what the app answered (nothing when it did not, as a question
// asked then would have failed).
template <typename T>
using ReadAhead = std::optional<std::optional<T>>;

struct FactsReadAhead {
  std::uint64_t session = 0;
  // What libatspi does not keep of the element; else nothing.
  ReadAhead<std::uint64_t> states;  // a bit per AtspiStateType
  ReadAhead<std::string> name, description;
  ReadAhead<std::int32_t> childCount;
  std::optional<std::vector<std::string>> interfaces;  // to know what else to ask
  // What it reads afresh at every question.
  ReadAhead<std::string> label, text;
  ReadAhead<double> number;
  ReadAhead<Rect> extents;
};

struct AtspiElement final : AXElement {
  explicit AtspiElement(AtspiAccessible* held) : object(held) {}
  ~AtspiElement() override;
  AtspiElement(const AtspiElement&) = delete;
  AtspiElement& operator=(const AtspiElement&) = delete;

  AtspiAccessible* object;
  // libatspi asks the app again each time for elements it does not cache, and a role never changes.
  mutable std::optional<AtspiRole> role;
  mutable std::optional<MappedRole> mapped;

  // The facts read ahead for the calling thread's current questions; null when there are none.
  const FactsReadAhead* readAhead() const;

 private:
  friend FactsReadAhead& factsToRead(const Element& element, const AtspiElement& atspi);
  friend void forgetReadAhead();
  mutable FactsReadAhead facts_;
};

// libatspi keeps what it once read of an element for good: apps tell it of
// changes only while some client listens for their events, and with a
// listener it trusts copies that some apps never correct (a web page's
// children stay missing). So what changes (a name a page gives late, a window
// made active, a field focused) is never taken from it: this makes it ask the
// app again. Roles, interfaces and children it keeps.
void forgetChangeable(AtspiAccessible* object);

// The element's role; nothing when it does not answer.
std::optional<AtspiRole> roleOf(AtspiAccessible* object);
// The same, asked once for the element's life.
std::optional<AtspiRole> roleOf(const AtspiElement& element);
// Whether elements of the role show text as their value, as a label does.
bool isLabelText(std::optional<AtspiRole> role);

// The facts of `atspi` (held by `element`) to fill for the calling thread's
// questions, which begin here if they have not yet. The element is kept until
// they are forgotten.
FactsReadAhead& factsToRead(const Element& element, const AtspiElement& atspi);
// Ends the calling thread's questions: what was read ahead for them is let go.
void forgetReadAhead();
// Whether the calling thread's questions have facts read ahead, until it forgets them.
bool readingAhead();

}  // namespace kelvo::platform
