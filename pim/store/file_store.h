#pragma once
// The store as standard files on disk (docs/pim-store.md): one directory per
// calendar, reminder list or address book, one item per file, and the user's
// consent per area in access.json, written by the desktop app's settings.
// This platform has no consent prompt of its own: a request for access is
// settled at once and changes nothing; the user decides in the desktop app.

#include <filesystem>
#include <string>

#include "pim/store/contact_store.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

// The store's root: $XDG_DATA_HOME/kelvo/pim, or ~/.local/share/kelvo/pim.
std::filesystem::path storeRoot();

class FileStore final : public EventStore, public ContactStore {
 public:
  explicit FileStore(std::filesystem::path root) : root_(std::move(root)) {}

  EventAuthorization authorizationStatus(EntityType type) override;
  void requestFullAccess(EntityType type, Completion done) override;
  ContactAuthorization authorizationStatus() override;
  void requestAccess(Completion done) override;

 private:
  // The word access.json holds for the area, or empty when there is none.
  std::string decision(const char* area) const;

  std::filesystem::path root_;
};

}  // namespace kelvo::pim
