#pragma once
// The contact store and the user's consent to use it.
// Thread contract: called from the main thread; completions run on a thread
// of the store's own.

#include <string>
#include <vector>

#include "pim/store/authorization.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

struct ContactQuery {
  enum class Kind { name, email, phone };
  Kind kind = Kind::name;
  std::string text;
};

struct Contact {
  std::optional<std::string> fullName;
  std::string organization;
  std::vector<std::string> emails;
  std::vector<std::string> phones;
};

class ContactStore {
 public:
  virtual ~ContactStore() = default;
  virtual ContactAuthorization authorizationStatus() = 0;
  // Asks the user for access when undecided; calls `done` on another thread.
  virtual void requestAccess(Completion done) = 0;
  // The people matching the query, one entry per person, in the store's order; raises the store's error.
  virtual std::vector<Contact> unifiedContacts(const ContactQuery& query) = 0;
};

}  // namespace kelvo::pim
