#pragma once
// The contact store and the user's consent to use it.
// Thread contract: called from the main thread; completions run on a thread
// of the store's own.

#include "pim/store/authorization.h"
#include "pim/store/event_store.h"

namespace kelvo::pim {

class ContactStore {
 public:
  virtual ~ContactStore() = default;
  virtual ContactAuthorization authorizationStatus() = 0;
  // Asks the user for access when undecided; calls `done` on another thread.
  virtual void requestAccess(Completion done) = 0;
};

}  // namespace kelvo::pim
