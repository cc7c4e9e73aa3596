#include "pim/store/eds/eds_store.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include "pim/store/contact_search.h"
#include "pim/store/icalendar.h"
#include "pim/store/new_uid.h"
#include "pim/store/people.h"
#include "pim/store/vcard.h"

namespace kelvo::pim {
namespace {

using namespace std::chrono;

// As long as the reminders of a request may take to arrive.
constexpr auto timeLimit = seconds(25);
constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* everyContact = R"((contains "x-evolution-any-field" ""))";

struct BookQueryUnref {
  void operator()(EBookQuery* query) const { e_book_query_unref(query); }
};

// What the store is asked for, so that it sends only cards the search may
// match: its index finds the addresses that hold the one asked for, ignoring
// case, looser than the search's whole address. Names and phone numbers are matched
// here on every card: the store cannot compare numbers by their digits, and
// its own scan of every field is slower than reading every card.
std::string storeQuery(const ContactQuery& query) {
  if (query.kind != ContactQuery::Kind::email) return everyContact;
  std::unique_ptr<EBookQuery, BookQueryUnref> test(
      e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_CONTAINS, query.text.c_str()));
  gchar* text = e_book_query_to_string(test.get());
  std::string found = text;
  g_free(text);
  return found;
}

// Floating times and all-day dates are the user's zone's, the store reads
// them as UTC: items are asked for over a wider period and read exactly here.
constexpr auto zoneMargin = hours(48);

struct Unref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

[[noreturn]] void raise(GError* error) {
  std::string message = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                            ? "Evolution Data Server did not answer in time"
                            : std::string("Evolution Data Server: ") + error->message;
  g_error_free(error);
  throw std::runtime_error(message);
}

const char* extensionOf(EntityType type) {
  return type == EntityType::event ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
}

std::string storeTime(Instant at) {
  std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(at));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// The store's query for items of the kind that may fall into the period.
std::string periodQuery(EntityType type, Instant from, Instant to) {
  std::string test = type == EntityType::event ? "occur-in-time-range?" : "due-in-time-range?";
  return "(" + test + " (make-time \"" + storeTime(from - zoneMargin) + "\") (make-time \"" +
         storeTime(to + zoneMargin) + "\"))";
}

std::string icalText(ICalComponent* component) {
  gchar* text = i_cal_component_as_ical_string(component);
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

// The zone names the items refer to (TZID parameters).
std::set<std::string> zonesNamedIn(const std::string& items) {
  std::set<std::string> names;
  for (std::size_t at = items.find(";TZID="); at != std::string::npos; at = items.find(";TZID=", at + 1)) {
    std::size_t begin = at + 6;
    bool quoted = begin < items.size() && items[begin] == '"';
    if (quoted) ++begin;
    std::size_t end = items.find_first_of(quoted ? "\"" : ":;", begin);
    if (end != std::string::npos) names.insert(items.substr(begin, end - begin));
  }
  return names;
}

// Cancels every call to the store once the request's time limit has passed.
class Watchdog {
 public:
  Watchdog() : cancellable_(g_cancellable_new()), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  void watch() {
    std::unique_lock guard(lock_);
    if (!wake_.wait_for(guard, timeLimit, [this] { return stopped_; })) g_cancellable_cancel(cancellable_.get());
  }

  Ref<GCancellable> cancellable_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

bool edsRunning() {
  GError* error = nullptr;
  Ref<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", registryName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

class EdsStore::Connection {
 public:
  Connection() {
    GError* error = nullptr;
    registry_.reset(e_source_registry_new_sync(watchdog_.cancellable(), &error));
    if (!registry_) raise(error);
  }

  GCancellable* cancellable() const { return watchdog_.cancellable(); }

  // The enabled sources with that extension, ordered by id.
  std::vector<Ref<ESource>> sources(const char* extension) {
    std::vector<Ref<ESource>> found;
    GList* listed = e_source_registry_list_enabled(registry_.get(), extension);
    for (GList* entry = listed; entry != nullptr; entry = entry->next) found.emplace_back(E_SOURCE(entry->data));
    g_list_free(listed);
    std::sort(found.begin(), found.end(), [](const Ref<ESource>& one, const Ref<ESource>& other) {
      return std::string_view(e_source_get_uid(one.get())) < e_source_get_uid(other.get());
    });
    return found;
  }

  std::optional<std::string> defaultSource(EntityType type) {
    Ref<ESource> source{type == EntityType::event ? e_source_registry_ref_default_calendar(registry_.get())
                                                  : e_source_registry_ref_default_task_list(registry_.get())};
    if (!source) return std::nullopt;
    return e_source_get_uid(source.get());
  }

  // The source's open client; null when its backend cannot be opened.
  ECalClient* calendar(ESource* source, EntityType type) {
    return E_CAL_CLIENT(open(source, [&](GError** error) {
      return e_cal_client_connect_sync(source,
                                       type == EntityType::event ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS
                                                                 : E_CAL_CLIENT_SOURCE_TYPE_TASKS,
                                       static_cast<guint32>(-1), cancellable(), error);
    }));
  }
  ECalClient* calendar(const std::string& id, EntityType type) {
    Ref<ESource> source{e_source_registry_ref_source(registry_.get(), id.c_str())};
    if (!source) throw std::runtime_error("Evolution Data Server no longer has that calendar");
    ECalClient* client = calendar(source.get(), type);
    if (client == nullptr) throw std::runtime_error("Evolution Data Server could not open that calendar");
    return client;
  }
  EBookClient* book(ESource* source) {
    return E_BOOK_CLIENT(open(source, [&](GError** error) {
      // Read in this process from the store's own database where its backend allows, which
      // spares sending every card over the bus; where not, the client falls back to the bus.
      return e_book_client_connect_direct_sync(registry_.get(), source, static_cast<guint32>(-1), cancellable(), error);
    }));
  }

 private:
  template <typename Connect>
  EClient* open(ESource* source, Connect connect) {
    std::string id = e_source_get_uid(source);
    if (auto known = clients_.find(id); known != clients_.end()) return known->second.get();
    GError* error = nullptr;
    Ref<EClient> client{connect(&error)};
    if (!client) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) raise(error);
      g_clear_error(&error);  // a backend that fails leaves its source out
    }
    return clients_.emplace(id, std::move(client)).first->second.get();
  }

  Watchdog watchdog_;
  Ref<ESourceRegistry> registry_;
  std::map<std::string, Ref<EClient>> clients_;  // by source id
};

EdsStore::EdsStore(const std::filesystem::path& consentRoot, LocalZone zone)
    : consent_(consentRoot), zone_(std::move(zone)), eds_(std::make_unique<Connection>()) {}

EdsStore::~EdsStore() = default;

EventAuthorization EdsStore::authorizationStatus(EntityType type) { return consent_.events(type); }

ContactAuthorization EdsStore::authorizationStatus() { return consent_.contacts(); }

void EdsStore::requestFullAccess(EntityType, Completion done) { Consent::settle(std::move(done)); }

void EdsStore::requestAccess(Completion done) { Consent::settle(std::move(done)); }

std::vector<Calendar> EdsStore::calendars(EntityType type) {
  std::vector<Calendar> found;
  for (const Ref<ESource>& source : eds_->sources(extensionOf(type))) {
    ECalClient* client = eds_->calendar(source.get(), type);
    if (client == nullptr) continue;
    found.push_back({e_source_get_uid(source.get()), e_source_get_display_name(source.get()),
                     !e_client_is_readonly(E_CLIENT(client))});
  }
  return found;
}

std::optional<Calendar> EdsStore::defaultCalendar(EntityType type) {
  std::vector<Calendar> all = calendars(type);
  if (all.empty()) return std::nullopt;
  if (std::optional<std::string> named = eds_->defaultSource(type)) {
    for (const Calendar& calendar : all) {
      if (calendar.id == *named && calendar.allowsContentModifications) return calendar;
    }
  }
  // Else a calendar new items can go into, one already holding items first.
  std::optional<Calendar> writable;
  for (const Calendar& calendar : all) {
    if (!calendar.allowsContentModifications) continue;
    GSList* items = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_sync(eds_->calendar(calendar.id, type), "#t", &items, eds_->cancellable(), &error)) {
      raise(error);
    }
    bool holdsItems = items != nullptr;
    g_slist_free_full(items, g_object_unref);
    if (holdsItems) return calendar;
    if (!writable) writable = calendar;
  }
  return writable.value_or(all.front());
}

namespace {

// Whether the item is a recurring one or one occurrence of it replaced.
bool partOfRecurrence(ICalComponent* item) {
  for (ICalPropertyKind kind : {I_CAL_RRULE_PROPERTY, I_CAL_RDATE_PROPERTY, I_CAL_RECURRENCEID_PROPERTY}) {
    if (Ref<ICalProperty> property{i_cal_component_get_first_property(item, kind)}) return true;
  }
  return false;
}

// Every item of a recurrence: the store's period query leaves out an
// occurrence moved out of the period, and the master then lists it in its old place.
void addRecurrence(ECalClient* client, GCancellable* cancellable, const std::string& uid,
                   std::vector<std::pair<std::string, std::string>>& byUid) {
  GSList* parts = nullptr;
  GError* error = nullptr;
  if (!e_cal_client_get_objects_for_uid_sync(client, uid.c_str(), &parts, cancellable, &error)) raise(error);
  for (GSList* entry = parts; entry != nullptr; entry = entry->next) {
    byUid.emplace_back(uid, icalText(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(entry->data))));
  }
  g_slist_free_full(parts, g_object_unref);
}

// The calendar's items of the kind that may fall into the period, with every
// part of the recurrences among them, as one iCalendar file with the zones they name.
std::string itemsOf(ECalClient* client, GCancellable* cancellable, EntityType type, Instant from, Instant to) {
  GSList* items = nullptr;
  GError* error = nullptr;
  if (!e_cal_client_get_object_list_sync(client, periodQuery(type, from, to).c_str(), &items, cancellable, &error)) {
    raise(error);
  }
  std::vector<std::pair<std::string, std::string>> byUid;
  std::set<std::string> recurrences;
  for (GSList* entry = items; entry != nullptr; entry = entry->next) {
    auto* item = static_cast<ICalComponent*>(entry->data);
    const char* uid = i_cal_component_get_uid(item);
    if (uid != nullptr && partOfRecurrence(item)) {
      recurrences.insert(uid);
    } else {
      byUid.emplace_back(uid != nullptr ? uid : "", icalText(item));
    }
  }
  g_slist_free_full(items, g_object_unref);
  for (const std::string& uid : recurrences) addRecurrence(client, cancellable, uid, byUid);
  // The store gives them in no lasting order; by UID, items that start
  // together are listed in the same order every time.
  std::sort(byUid.begin(), byUid.end());
  std::string body;
  for (const auto& [uid, text] : byUid) body += text;
  std::string zones;
  for (const std::string& name : zonesNamedIn(body)) {
    ICalTimezone* zone = nullptr;  // owned by the client
    if (!e_cal_client_get_timezone_sync(client, name.c_str(), &zone, cancellable, &error)) {
      g_clear_error(&error);  // read as the code reading the file reads an unknown zone
      continue;
    }
    if (Ref<ICalComponent> definition{i_cal_timezone_get_component(zone)}) zones += icalText(definition.get());
  }
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kelvo//kelvo-pim//EN\r\n" + zones + body + "END:VCALENDAR\r\n";
}

}  // namespace

std::vector<EventItem> EdsStore::events(Instant from, Instant to, const CalendarChoice& in, std::size_t most) {
  std::vector<EventItem> found;
  for (const Calendar& calendar : in ? *in : calendars(EntityType::event)) {
    std::string items = itemsOf(eds_->calendar(calendar.id, EntityType::event), eds_->cancellable(), EntityType::event,
                                from, to);
    keepEarliest(found, eventsIn(items, from, to, zone_, calendar.title), most);
  }
  return found;
}

void EdsStore::fetchReminders(Instant from, Instant to, const CalendarChoice& in,
                              std::function<void(std::vector<ReminderItem>)> done) {
  std::vector<ReminderItem> found;
  for (const Calendar& list : in ? *in : calendars(EntityType::reminder)) {
    std::string items = itemsOf(eds_->calendar(list.id, EntityType::reminder), eds_->cancellable(),
                                EntityType::reminder, from, to);
    for (ReminderItem& reminder : remindersDueIn(items, from, to, zone_, list.title)) found.push_back(std::move(reminder));
  }
  std::thread([found = std::move(found), done = std::move(done)]() mutable { done(std::move(found)); }).detach();
}

std::string EdsStore::save(const std::string& file, const Calendar& into, EntityType type) {
  ECalClient* client = eds_->calendar(into.id, type);
  // A read-only local calendar takes new items and then loses them.
  if (e_client_is_readonly(E_CLIENT(client))) throw std::runtime_error("the calendar does not allow changes");
  Ref<ICalComponent> calendar{i_cal_component_new_from_string(file.c_str())};
  if (!calendar) throw std::runtime_error("the item could not be written as iCalendar");
  // The zones it names are the database's, which the store knows by name.
  ICalComponentKind kind = type == EntityType::event ? I_CAL_VEVENT_COMPONENT : I_CAL_VTODO_COMPONENT;
  Ref<ICalComponent> item{i_cal_component_get_first_component(calendar.get(), kind)};
  gchar* uid = nullptr;
  GError* error = nullptr;
  if (!item || !e_cal_client_create_object_sync(client, item.get(), E_CAL_OPERATION_FLAG_NONE, &uid, eds_->cancellable(),
                                                &error)) {
    if (error == nullptr) throw std::runtime_error("the item could not be written as iCalendar");
    raise(error);
  }
  std::string created = uid;
  g_free(uid);
  return created;
}

std::string EdsStore::saveEvent(const NewEvent& event, const Calendar& into) {
  return save(eventFile(event, newUid(), zone_), into, EntityType::event);
}

std::string EdsStore::saveReminder(const NewReminder& reminder, const Calendar& into) {
  return save(reminderFile(reminder, newUid()), into, EntityType::reminder);
}

// The cards the store sends are matched here, so that the search rules are exactly the file store's.
std::vector<Contact> EdsStore::unifiedContacts(const ContactQuery& query) {
  std::string asked = storeQuery(query);
  ContactSearch search(query);
  People people;
  for (const Ref<ESource>& source : eds_->sources(E_SOURCE_EXTENSION_ADDRESS_BOOK)) {
    EBookClient* book = eds_->book(source.get());
    if (book == nullptr) continue;
    GSList* contacts = nullptr;
    GError* error = nullptr;
    if (!e_book_client_get_contacts_sync(book, asked.c_str(), &contacts, eds_->cancellable(), &error)) raise(error);
    for (GSList* entry = contacts; entry != nullptr; entry = entry->next) {
      gchar* text = e_vcard_to_string(E_VCARD(entry->data), EVC_FORMAT_VCARD_30);
      for (const VCard& card : parseVCards(text)) {
        if (search.matches(card)) people.add(card);
      }
      g_free(text);
    }
    g_slist_free_full(contacts, g_object_unref);
  }
  return people.take();
}

}  // namespace kelvo::pim
