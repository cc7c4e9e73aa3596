#pragma once
// The store as standard files on disk (docs/pim-store.md): one directory per
// calendar, reminder list or address book, one item per file; the user's
// consent per area in access.json beside them. The default calendar and reminder list for new items are the user's choice
// (the area's ".default"), else the first writable collection holding items of
// that kind. Every request reads the files afresh.

#include <filesystem>
#include <optional>
#include <string>

#include "pim/dates.h"
#include "pim/store/consent.h"
#include "pim/store/contact_store.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// The store's root: $XDG_DATA_HOME/kelvo/pim (when that is an absolute path),
// or ~/.local/share/kelvo/pim; nothing when there is no home to put it in.
std::optional<std::filesystem::path> storeRoot();

class FileStore final : public EventStore, public ContactStore {
 public:
  // `zone` is the user's: floating times and all-day dates are its.
  FileStore(std::filesystem::path root, LocalZone zone) : root_(root), consent_(root), zone_(std::move(zone)) {}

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
  std::filesystem::path area(EntityType type) const;
  // The chosen calendars, or all of the type.
  std::vector<Calendar> searched(EntityType type, const CalendarChoice& in);
  std::string save(const std::string& file, const std::string& uid, const Calendar& into);

  std::filesystem::path root_;
  Consent consent_;
  LocalZone zone_;
};

}  // namespace kelvo::pim
