#pragma once
// The user's consent per area, whichever store holds the items: access.json
// at the file store's root, written by the desktop app's settings. This
// platform has no consent prompt of its own: a request for access is settled
// at once and changes nothing; the user decides in the desktop app.
// Thread contract: any thread.

#include <filesystem>
#include <string>

#include "pim/store/authorization.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

class Consent {
 public:
  explicit Consent(std::filesystem::path root) : root_(std::move(root)) {}

  EventAuthorization events(EntityType type) const;
  ContactAuthorization contacts() const;
  // Settles a request for access at once, but on another thread, as a store that shows a prompt would.
  static void settle(Completion done);

 private:
  // The word access.json holds for the area, or empty when there is none.
  std::string decision(const char* area) const;

  std::filesystem::path root_;
};

}  // namespace kelvo::pim
