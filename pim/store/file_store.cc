#include "pim/store/file_store.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace kelvo::pim {
namespace {

// Settles a request at once, but on another thread, as a store that shows a
// prompt would.
void settleElsewhere(Completion done) { std::thread(std::move(done)).detach(); }

}  // namespace

std::filesystem::path storeRoot() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome == '/') return std::filesystem::path(dataHome) / "kelvo" / "pim";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".local" / "share" / "kelvo" / "pim";
}

std::string FileStore::decision(const char* area) const {
  std::ifstream file(root_ / "access.json", std::ios::binary);
  nlohmann::json decisions = nlohmann::json::parse(file, nullptr, false);
  if (decisions.is_discarded() || !decisions.is_object() || !decisions.contains(area)) return {};
  const nlohmann::json& word = decisions[area];
  return word.is_string() ? word.get<std::string>() : "unknown";
}

EventAuthorization FileStore::authorizationStatus(EntityType type) {
  std::string word = decision(type == EntityType::event ? "calendar" : "reminders");
  if (word.empty() || word == "notDetermined") return EventAuthorization::notDetermined;
  if (word == "restricted") return EventAuthorization::restricted;
  if (word == "fullAccess") return EventAuthorization::fullAccess;
  if (word == "writeOnly") return EventAuthorization::writeOnly;
  return EventAuthorization::denied;  // "denied", and every word this store does not know
}

ContactAuthorization FileStore::authorizationStatus() {
  std::string word = decision("contacts");
  if (word.empty() || word == "notDetermined") return ContactAuthorization::notDetermined;
  if (word == "restricted") return ContactAuthorization::restricted;
  if (word == "fullAccess") return ContactAuthorization::authorized;
  return ContactAuthorization::denied;
}

void FileStore::requestFullAccess(EntityType, Completion done) { settleElsewhere(std::move(done)); }

void FileStore::requestAccess(Completion done) { settleElsewhere(std::move(done)); }

}  // namespace kelvo::pim
