#pragma once
// The desktop's own store: the enabled calendars, task lists and address
// books of Evolution Data Server, each ordered by its source's id. Items come
// from it as iCalendar and vCard text and are read by the same code as the
// files; new items are created through it, so that they reach the user's
// online accounts. A source whose backend cannot be opened is left out.
// Consent stays access.json at the file store's root: this store has none.
// Every call to the store gives up when the request's time limit passes.
// Thread contract: main thread; fetchReminders completes on another thread.

#include <filesystem>
#include <memory>

#include "pim/dates.h"
#include "pim/store/consent.h"
#include "pim/store/contact_store.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// Whether the store's registry runs on the session bus now.
bool edsRunning();

class EdsStore final : public EventStore, public ContactStore {
 public:
  // `consentRoot` holds access.json; `zone` is the user's. Raises when the
  // registry cannot be reached.
  EdsStore(const std::filesystem::path& consentRoot, LocalZone zone);
  ~EdsStore() override;

  EventAuthorization authorizationStatus(EntityType type) override;
  void requestFullAccess(EntityType type, Completion done) override;
  std::vector<Calendar> calendars(EntityType type) override;
  std::optional<Calendar> defaultCalendar(EntityType type) override;
  std::vector<EventItem> events(Instant from, Instant to, const CalendarChoice& in, std::size_t most) override;
  void fetchReminders(Instant from, Instant to, const CalendarChoice& in,
                      std::function<void(std::vector<ReminderItem>)> done) override;
  std::string saveEvent(const NewEvent& event, const Calendar& into) override;
  std::string saveReminder(const NewReminder& reminder, const Calendar& into) override;

  ContactAuthorization authorizationStatus() override;
  void requestAccess(Completion done) override;
  std::vector<Contact> unifiedContacts(const ContactQuery& query) override;

 private:
  class Connection;  // the registry and the open clients

  std::string save(const std::string& file, const Calendar& into, EntityType type);

  Consent consent_;
  LocalZone zone_;
  std::unique_ptr<Connection> eds_;
};

}  // namespace kelvo::pim
