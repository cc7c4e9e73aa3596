#pragma once
// Questions to apps' accessible objects sent all before the first answer is
// awaited: an app answers them one after another, so a batch costs about one
// round trip instead of one per question. Each question goes over the
// connection libatspi keeps to the object's app.
// Thread contract: callers hold the AT-SPI lock.

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/linux/atspi_answers.h"

namespace kelvo::platform {

// Appends a question's arguments.
using ArgumentWriter = std::function<bool(DBusMessageIter& arguments)>;

class PipelinedCalls {
 public:
  explicit PipelinedCalls(int timeoutMilliseconds) : timeoutMilliseconds_(timeoutMilliseconds) {}
  ~PipelinedCalls();
  PipelinedCalls(const PipelinedCalls&) = delete;
  PipelinedCalls& operator=(const PipelinedCalls&) = delete;

  // Asks `method` of `interface` of the object; `read` gets a successful answer.
  void call(AtspiAccessible* object, const char* interface, const char* method, AnswerReader read,
            const ArgumentWriter& write = {});
  // The same for another object of the same app.
  void call(AtspiAccessible* sameApp, const ObjectReference& object, const char* interface, const char* method,
            AnswerReader read, const ArgumentWriter& write = {});
  // Asks for one property of the object.
  void property(AtspiAccessible* object, const char* interface, const char* name, AnswerReader read);
  void property(AtspiAccessible* sameApp, const ObjectReference& object, const char* interface, const char* name,
                AnswerReader read);
  // Waits for every answer in the order asked; errors and lost answers are
  // skipped. An app that lets one question go unanswered for the time-out is
  // taken as hung: its other questions are given up at once, not each waited for.
  void awaitAll();

 private:
  struct Pending {
    DBusPendingCall* call;
    DBusConnection* connection;
    AnswerReader read;
    bool isProperty;
  };
  static void read(const Pending& pending, DBusMessage* reply);
  void send(AtspiAccessible* sameApp, const char* path, const char* interface, const char* method, AnswerReader read,
            const ArgumentWriter& write, bool isProperty);

  int timeoutMilliseconds_;
  std::vector<Pending> pending_;
};

}  // namespace kelvo::platform
