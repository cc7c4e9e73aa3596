/*
 * Translates the stores' authorization values into the words used in replies, asks the user for
 * access and refuses work without it. A request starts an asynchronous question, blocks in wait,
 * then reads the states afresh, so the answer comes from the store and not from the completion.
 * askDeadline is shared by all waits and has to be set before the first request.
 */
#include "pim/access.h"

#include <memory>
#include <semaphore>

#include "common/failure.h"

namespace kelvo::pim {

// One fixed moment, not a time per question: if the calendar question uses 500 of 580 seconds, the
// reminders question has 80 left.
std::chrono::steady_clock::time_point askDeadline;

std::string statusName(EventStore& store, EntityType type) {
  switch (store.authorizationStatus(type)) {
    case EventAuthorization::notDetermined:
      return "notDetermined";
    case EventAuthorization::restricted:
      return "restricted";
    case EventAuthorization::fullAccess:
      return "full";
    case EventAuthorization::writeOnly:
      return "writeOnly";
    case EventAuthorization::denied:
      break;
  }
  // Reached for denied and also for a value outside the listed cases, so an unknown state never
  // counts as access.
  return "denied";
}

std::string contactsStatus(ContactStore& store) {
  switch (store.authorizationStatus()) {
    case ContactAuthorization::notDetermined:
      return "notDetermined";
    case ContactAuthorization::restricted:
      return "restricted";
    case ContactAuthorization::authorized:
      return "full";
    case ContactAuthorization::denied:
      break;
  }
  return "denied";
}

nlohmann::json status(EventStore& store, ContactStore& contacts) {
  return {{"calendar", statusName(store, EntityType::event)},
          {"reminders", statusName(store, EntityType::reminder)},
          {"contacts", contactsStatus(contacts)}};
}

void wait(const std::function<void(Completion)>& step) {
  // Shared with the completion, which may come after this wait has given up.
  auto settled = std::make_shared<std::binary_semaphore>(0);
  // The completion may be called once at most, since a binary semaphore must not be released above
  // 1.
  step([settled] { settled->release(); });
  settled->try_acquire_until(askDeadline);
}

nlohmann::json request(EventStore& store, ContactStore& contacts, const std::string& area) {
  if (area == "calendar") {
    wait([&](Completion done) { store.requestFullAccess(EntityType::event, std::move(done)); });
    // Asked only after the first question has settled or timed out. Past the deadline the question
    // is still started, but not waited for.
    wait([&](Completion done) { store.requestFullAccess(EntityType::reminder, std::move(done)); });
  } else if (area == "contacts") {
    wait([&](Completion done) { contacts.requestAccess(std::move(done)); });
  } else {
    throw Failure("BAD_PARAMS", "area must be calendar or contacts");
  }
  return status(store, contacts);
}

void need(EventStore& store, EntityType type) {
  // Write-only access is refused here as well.
  if (statusName(store, type) == "full") return;
  std::string area = type == EntityType::event ? "Calendars" : "Reminders";
  throw Failure("PERMISSION_NEEDED", "Kelvo is not allowed to use " + area +
                                         " on this computer: turn it on in Kelvo (This computer) and allow it in "
                                         "System Settings \u203a Privacy & Security \u203a " +
                                         area);
}

}  // namespace kelvo::pim
