/*
 * Reads and writes calendars, reminder lists and address books as directories of .ics and .vcf
 * files below one root. Nothing read is kept between calls: each query lists the collections it
 * needs, reads their files again and passes the text to the parsers. Events and contacts are
 * gathered on the caller's thread, reminders on a thread of their own. A save writes one new file
 * into the chosen collection's directory.
 */
#include "pim/store/file_store.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "common/atomic_file.h"
#include "pim/store/collections.h"
#include "pim/store/contact_search.h"
#include "pim/store/icalendar.h"
#include "pim/store/new_uid.h"
#include "pim/store/people.h"
#include "pim/store/vcard.h"

namespace kelvo::pim {
namespace {

// Items are the user's own: readable by them only.
constexpr mode_t itemMode = 0600;

// The directory's path serves as the id, so listing and saving can turn an id straight back into a
// path.
Calendar calendarOf(const Collection& collection) {
  return {collection.directory.string(), collection.title, collection.writable};
}

}  // namespace

// With XDG_DATA_HOME=/data the root is /data/kelvo/pim. An unset, empty or relative value falls
// back to HOME, and without an absolute HOME there is no root.
std::optional<std::filesystem::path> storeRoot() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome == '/') return std::filesystem::path(dataHome) / "kelvo" / "pim";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return std::nullopt;  // never a store relative to the working directory
  return std::filesystem::path(home) / ".local" / "share" / "kelvo" / "pim";
}

EventAuthorization FileStore::authorizationStatus(EntityType type) { return consent_.events(type); }

ContactAuthorization FileStore::authorizationStatus() { return consent_.contacts(); }

void FileStore::requestFullAccess(EntityType, Completion done) { Consent::settle(std::move(done)); }

void FileStore::requestAccess(Completion done) { Consent::settle(std::move(done)); }

}  // namespace kelvo::pim

namespace kelvo::pim {

std::filesystem::path FileStore::area(EntityType type) const {
  return root_ / (type == EntityType::event ? "calendars" : "reminders");
}

std::vector<Calendar> FileStore::calendars(EntityType type) {
  std::vector<Calendar> found;
  for (const Collection& collection : collections(area(type))) found.push_back(calendarOf(collection));
  return found;
}

std::optional<Calendar> FileStore::defaultCalendar(EntityType type) {
  std::vector<Calendar> all = calendars(type);
  if (all.empty()) return std::nullopt;
  // The user's choice: the directory name written in the area's ".default".
  if (const std::string chosen = trimmedText(readFile(area(type) / ".default")); !chosen.empty()) {
    for (const Calendar& calendar : all) {
      // Only the last part of the path is compared: "work" picks the id ending in /calendars/work.
      // A name that fits no collection falls through to the search below.
      if (std::filesystem::path(calendar.id).filename() == chosen) return calendar;
    }
  }
  // Else a collection new items can go into, one already holding items of the kind first.
  const char* kind = type == EntityType::event ? "BEGIN:VEVENT" : "BEGIN:VTODO";
  // Remembers the first writable collection while the loop looks for one with items: if B is empty
  // and C holds an event, C wins; if both are empty, B does.
  std::optional<Calendar> writable;
  for (const Calendar& calendar : all) {
    if (!calendar.allowsContentModifications) continue;
    for (const auto& file : itemFiles(calendar.id, ".ics")) {
      if (readFile(file).find(kind) != std::string::npos) return calendar;
    }
    if (!writable) writable = calendar;
  }
  // When all are read-only the first one is still given, so null means there are no collections.
  return writable.value_or(all.front());
}

// A choice that is present but empty searches nothing; only an absent one means all.
std::vector<Calendar> FileStore::searched(EntityType type, const CalendarChoice& in) {
  return in ? *in : calendars(type);
}

std::vector<EventItem> FileStore::events(Instant from, Instant to, const CalendarChoice& in, std::size_t most) {
  std::vector<EventItem> found;
  for (const Calendar& calendar : searched(EntityType::event, in)) {
    for (const auto& file : itemFiles(calendar.id, ".ics")) {
      // Merging after each file keeps the list at `most` entries or fewer. With most = 2, 9:00 and
      // 11:00 held and 10:00 read, 11:00 drops out.
      keepEarliest(found, eventsIn(readFile(file), from, to, zone_, calendar.title), most);
    }
  }
  return found;
}

void FileStore::fetchReminders(Instant from, Instant to, const CalendarChoice& in,
                               std::function<void(std::vector<ReminderItem>)> done) {
  std::vector<Calendar> lists = searched(EntityType::reminder, in);
  // The detached thread may outlive the store, so it owns copies of all it needs and does not
  // capture `this`.
  std::thread([lists = std::move(lists), from, to, zone = zone_, done = std::move(done)] {
    std::vector<ReminderItem> found;
    for (const Calendar& list : lists) {
      for (const auto& file : itemFiles(list.id, ".ics")) {
        for (ReminderItem& reminder : remindersDueIn(readFile(file), from, to, zone, list.title)) {
          found.push_back(std::move(reminder));
        }
      }
    }
    done(std::move(found));
  }).detach();
}

std::string FileStore::save(const std::string& file, const std::string& uid, const Calendar& into) {
  // Empty text counts as a failed conversion and is caught before a file is created.
  if (file.empty()) throw std::runtime_error("the item could not be written as iCalendar");
  writeFileAtomically((std::filesystem::path(into.id) / (uid + ".ics")).string(), file, itemMode);
  return uid;
}

std::string FileStore::saveEvent(const NewEvent& event, const Calendar& into) {
  // Made once, up front, because the same UID goes into the item's text, the file name and the
  // returned identifier.
  std::string uid = newUid();
  return save(eventFile(event, uid, zone_), uid, into);
}

std::string FileStore::saveReminder(const NewReminder& reminder, const Calendar& into) {
  std::string uid = newUid();
  return save(reminderFile(reminder, uid), uid, into);
}

std::vector<Contact> FileStore::unifiedContacts(const ContactQuery& query) {
  ContactSearch search(query);
  // One collector spans all the books, so its result is taken only after the last card.
  People people;
  for (const Collection& book : collections(root_ / "contacts")) {
    for (const auto& file : itemFiles(book.directory, ".vcf")) {
      for (const VCard& card : parseVCards(readFile(file))) {
        if (search.matches(card)) people.add(card);
      }
    }
  }
  return people.take();
}

}  // namespace kelvo::pim
