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

template <typename T, int type>
AnswerReader basicInto(std::optional<T>& value) {
  return [&value](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != type) return;
    T read{};
    dbus_message_iter_get_basic(&arguments, &read);
    value = read;
  };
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

AnswerReader readInto(std::optional<std::string>& text) {
  return [&text](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING) return;
    const char* read = nullptr;
    dbus_message_iter_get_basic(&arguments, &read);
    text = read ? read : "";
  };
}

AnswerReader readInto(std::optional<std::int32_t>& number) { return basicInto<std::int32_t, DBUS_TYPE_INT32>(number); }

AnswerReader readInto(std::optional<std::uint32_t>& number) {
  return basicInto<std::uint32_t, DBUS_TYPE_UINT32>(number);
}

AnswerReader readInto(std::optional<double>& number) { return basicInto<double, DBUS_TYPE_DOUBLE>(number); }

AnswerReader readInto(std::optional<std::vector<std::string>>& texts) {
  return [&texts](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_STRING) {
      return;
    }
    DBusMessageIter item;
    dbus_message_iter_recurse(&arguments, &item);
    std::vector<std::string> read;
    for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING; dbus_message_iter_next(&item)) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&item, &text);
      read.emplace_back(text ? text : "");
    }
    texts = std::move(read);
  };
}

AnswerReader readStates(std::optional<std::uint64_t>& bits) {
  return [&bits](DBusMessageIter& arguments) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_UINT32) {
      return;
    }
    DBusMessageIter word;
    dbus_message_iter_recurse(&arguments, &word);
    std::uint64_t read = 0;
    for (int shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&word) == DBUS_TYPE_UINT32;
         shift += 32, dbus_message_iter_next(&word)) {
      dbus_uint32_t value = 0;
      dbus_message_iter_get_basic(&word, &value);
      read |= static_cast<std::uint64_t>(value) << shift;
    }
    bits = read;
  };
}

}  // namespace kelvo::platform
