#pragma once
// The calendar store: events in calendars, reminders in reminder lists, and
// the user's consent to use them.
// Thread contract: called from the main thread; completions run on a thread
// of the store's own.

#include <functional>

#include "pim/store/authorization.h"

namespace kelvo::pim {

using Completion = std::function<void()>;

class EventStore {
 public:
  virtual ~EventStore() = default;
  virtual EventAuthorization authorizationStatus(EntityType type) = 0;
  // Asks the user for full access when undecided; calls `done` once the
  // question is settled, on another thread.
  virtual void requestFullAccess(EntityType type, Completion done) = 0;
};

}  // namespace kelvo::pim
