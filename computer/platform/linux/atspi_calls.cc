#include "computer/platform/linux/atspi_calls.h"

#include <set>
#include <utility>

namespace kelvo::platform {
namespace {

const AtspiObject* reachable(AtspiAccessible* object) {
  const AtspiObject* found = ATSPI_OBJECT(object);
  if (found->app == nullptr || found->app->bus == nullptr || found->app->bus_name == nullptr) return nullptr;
  return found;
}

}  // namespace

PipelinedCalls::~PipelinedCalls() {
  for (Pending& pending : pending_) {
    dbus_pending_call_cancel(pending.call);
    dbus_pending_call_unref(pending.call);
  }
}

void PipelinedCalls::call(AtspiAccessible* object, const char* interface, const char* method, AnswerReader read,
                          const ArgumentWriter& write) {
  send(object, ATSPI_OBJECT(object)->path, interface, method, std::move(read), write, false);
}

void PipelinedCalls::call(AtspiAccessible* sameApp, const ObjectReference& object, const char* interface,
                          const char* method, AnswerReader read, const ArgumentWriter& write) {
  send(sameApp, object.path.c_str(), interface, method, std::move(read), write, false);
}

void PipelinedCalls::property(AtspiAccessible* object, const char* interface, const char* name, AnswerReader read) {
  property(object, {"", ATSPI_OBJECT(object)->path ? ATSPI_OBJECT(object)->path : ""}, interface, name,
           std::move(read));
}

void PipelinedCalls::property(AtspiAccessible* sameApp, const ObjectReference& object, const char* interface,
                              const char* name, AnswerReader read) {
  send(sameApp, object.path.c_str(), "org.freedesktop.DBus.Properties", "Get", std::move(read),
       [&](DBusMessageIter& arguments) {
         return dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface) &&
                dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &name);
       },
       true);
}

void PipelinedCalls::send(AtspiAccessible* sameApp, const char* path, const char* interface, const char* method,
                          AnswerReader read, const ArgumentWriter& write, bool isProperty) {
  const AtspiObject* app = reachable(sameApp);
  if (app == nullptr || path == nullptr || !dbus_validate_path(path, nullptr)) return;
  DBusMessage* message = dbus_message_new_method_call(app->app->bus_name, path, interface, method);
  if (message == nullptr) return;
  DBusMessageIter arguments;
  dbus_message_iter_init_append(message, &arguments);
  DBusPendingCall* pending = nullptr;
  if ((!write || write(arguments)) &&
      dbus_connection_send_with_reply(app->app->bus, message, &pending, timeoutMilliseconds_) && pending != nullptr) {
    pending_.push_back({pending, app->app->bus, std::move(read), isProperty});
  }
  dbus_message_unref(message);
}

void PipelinedCalls::awaitAll() {
  std::vector<Pending> asked = std::exchange(pending_, {});
  std::set<DBusConnection*> silent;
  for (Pending& pending : asked) {
    if (silent.contains(pending.connection)) {
      dbus_pending_call_cancel(pending.call);
      dbus_pending_call_unref(pending.call);
      continue;
    }
    // Waits the whole time-out from now, however long ago the question went.
    dbus_pending_call_block(pending.call);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending.call);
    dbus_pending_call_unref(pending.call);
    if (reply == nullptr) continue;
    if (dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY)) silent.insert(pending.connection);
    read(pending, reply);
    dbus_message_unref(reply);
  }
}

void PipelinedCalls::read(const Pending& pending, DBusMessage* reply) {
  DBusMessageIter arguments, value;
  if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN || !dbus_message_iter_init(reply, &arguments)) {
    return;
  }
  if (!pending.isProperty) {
    pending.read(arguments);
  } else if (dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&arguments, &value);
    pending.read(value);
  }
}

}  // namespace kelvo::platform
