/*
 * Maps the words in access.json to authorization values. The file is read again for each question,
 * so a changed decision counts at the next one.
 */
#include "pim/store/consent.h"

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace kelvo::pim {

// A missing or malformed file gives an empty word, which callers treat as not determined. A value
// that is not text becomes "unknown" and so ends as denied.
std::string Consent::decision(const char* area) const {
  std::ifstream file(root_ / "access.json", std::ios::binary);
  nlohmann::json decisions = nlohmann::json::parse(file, nullptr, false);
  if (decisions.is_discarded() || !decisions.is_object() || !decisions.contains(area)) return {};
  const nlohmann::json& word = decisions[area];
  return word.is_string() ? word.get<std::string>() : "unknown";
}

EventAuthorization Consent::events(EntityType type) const {
  std::string word = decision(type == EntityType::event ? "calendar" : "reminders");
  if (word.empty() || word == "notDetermined") return EventAuthorization::notDetermined;
  if (word == "restricted") return EventAuthorization::restricted;
  if (word == "fullAccess") return EventAuthorization::fullAccess;
  if (word == "writeOnly") return EventAuthorization::writeOnly;
  return EventAuthorization::denied;  // "denied", and every word this platform does not know
}

ContactAuthorization Consent::contacts() const {
  std::string word = decision("contacts");
  if (word.empty() || word == "notDetermined") return ContactAuthorization::notDetermined;
  if (word == "restricted") return ContactAuthorization::restricted;
  if (word == "fullAccess") return ContactAuthorization::authorized;
  // Contacts have no write-only state, so "writeOnly" ends here too.
  return ContactAuthorization::denied;
}

// The thread is detached, so whatever done uses must outlive the caller.
void Consent::settle(Completion done) { std::thread(std::move(done)).detach(); }

}  // namespace kelvo::pim
