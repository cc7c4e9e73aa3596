#include "computer/platform/linux/atspi_element.h"

#include <vector>

namespace kelvo::platform {
namespace {

// Each thread's current questions get a number no other questions ever had
// (0 is none), and keep the elements whose facts they read.
std::uint64_t sessionsBegun = 0;
thread_local std::uint64_t currentSession = 0;
thread_local std::vector<Element> elementsRead;

}  // namespace

std::recursive_mutex& atspiLock() {
  static std::recursive_mutex lock;
  return lock;
}

AtspiElement::~AtspiElement() {
  std::lock_guard guard(atspiLock());
  g_object_unref(object);
}

void forgetChangeable(AtspiAccessible* object) {
  constexpr unsigned changeable = ATSPI_CACHE_NAME | ATSPI_CACHE_DESCRIPTION | ATSPI_CACHE_STATES;
  object->cached_properties = static_cast<AtspiCache>(object->cached_properties & ~changeable);
}

std::optional<AtspiRole> roleOf(AtspiAccessible* object) {
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(object, &error);
  bool failed = error != nullptr;
  g_clear_error(&error);
  if (failed || role == ATSPI_ROLE_INVALID) return std::nullopt;
  return role;
}

std::optional<AtspiRole> roleOf(const AtspiElement& element) {
  if (!element.role) element.role = roleOf(element.object);
  return element.role;
}

bool isLabelText(std::optional<AtspiRole> role) {
  return role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_CAPTION;
}

const FactsReadAhead* AtspiElement::readAhead() const {
  return currentSession != 0 && facts_.session == currentSession ? &facts_ : nullptr;
}

FactsReadAhead& factsToRead(const Element& element, const AtspiElement& atspi) {
  if (currentSession == 0) currentSession = ++sessionsBegun;
  if (atspi.facts_.session != currentSession) {
    atspi.facts_ = FactsReadAhead{.session = currentSession};
    elementsRead.push_back(element);
  }
  return atspi.facts_;
}

void forgetReadAhead() {
  for (const Element& element : elementsRead) {
    const auto& atspi = static_cast<const AtspiElement&>(*element);
    if (atspi.facts_.session == currentSession) atspi.facts_ = {};
  }
  elementsRead.clear();
  currentSession = 0;
}

bool readingAhead() { return currentSession != 0; }

}  // namespace kelvo::platform
