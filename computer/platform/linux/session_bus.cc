#include "computer/platform/linux/session_bus.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace kelvo::platform {
namespace {

// A desktop service answers in milliseconds; one that takes longer counts as absent.
constexpr int callTimeoutMs = 1000;

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct ConnectionUnref {
  void operator()(DBusConnection* connection) const { dbus_connection_unref(connection); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionUnref>;

// The process's own connection to a bus, made on first use and again after
// the bus went away. Calls block in the calling thread, which on a busy
// machine answers much sooner than handing them to a thread of their own.
class Bus {
 public:
  explicit Bus(DBusBusType type) : type_(type) {}

  // The reply to a method call; null for an error or no answer in time.
  Message call(DBusMessage* request) {
    Connection connection = connected();
    if (!connection || request == nullptr) return nullptr;
    Message reply(dbus_connection_send_with_reply_and_block(connection.get(), request, callTimeoutMs, nullptr));
    // Nothing else is wanted from the bus: whatever else came is let go, so that it never piles up.
    while (dbus_connection_dispatch(connection.get()) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    return reply;
  }

 private:
  Connection connected() {
    std::lock_guard guard(lock_);
    if (connection_ && !dbus_connection_get_is_connected(connection_)) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
    if (connection_ == nullptr) {
      DBusError error;
      dbus_error_init(&error);
      connection_ = dbus_bus_get_private(type_, &error);
      dbus_error_free(&error);
      if (connection_ == nullptr) return nullptr;
      dbus_connection_set_exit_on_disconnect(connection_, FALSE);  // a helper outlives its buses
    }
    return Connection(dbus_connection_ref(connection_));
  }

  DBusBusType type_;
  std::mutex lock_;
  DBusConnection* connection_ = nullptr;
};

Bus& sessionBus() {
  static Bus bus(DBUS_BUS_SESSION);
  return bus;
}

Bus& systemBus() {
  static Bus bus(DBUS_BUS_SYSTEM);
  return bus;
}

Message methodCall(const char* name, const char* path, const char* interface, const char* method) {
  return Message(dbus_message_new_method_call(name, path, interface, method));
}

// The reply's first argument, when it is of that type.
bool firstArgument(DBusMessage* reply, int type, DBusMessageIter& argument) {
  return reply != nullptr && dbus_message_iter_init(reply, &argument) && dbus_message_iter_get_arg_type(&argument) == type;
}

std::optional<bool> booleanIn(DBusMessageIter& value) {
  if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  dbus_bool_t flag = FALSE;
  dbus_message_iter_get_basic(&value, &flag);
  return flag != FALSE;
}

// A boolean from a dictionary of properties, if it holds one by that name.
std::optional<bool> booleanProperty(DBusMessageIter& properties, const char* name) {
  DBusMessageIter entry;
  for (dbus_message_iter_recurse(&properties, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entry)) {
    DBusMessageIter pair, value;
    dbus_message_iter_recurse(&entry, &pair);
    const char* key = nullptr;
    if (dbus_message_iter_get_arg_type(&pair) != DBUS_TYPE_STRING) return std::nullopt;
    dbus_message_iter_get_basic(&pair, &key);
    if (std::strcmp(key, name) != 0 || !dbus_message_iter_next(&pair) ||
        dbus_message_iter_get_arg_type(&pair) != DBUS_TYPE_VARIANT) {
      continue;
    }
    dbus_message_iter_recurse(&pair, &value);
    return booleanIn(value);
  }
  return std::nullopt;
}

constexpr const char* a11yBus = "org.a11y.Bus";
constexpr const char* a11yPath = "/org/a11y/bus";
constexpr const char* a11yStatus = "org.a11y.Status";
constexpr const char* enabled = "IsEnabled";
constexpr const char* properties = "org.freedesktop.DBus.Properties";
constexpr const char* login = "org.freedesktop.login1";
constexpr const char* loginPath = "/org/freedesktop/login1";
constexpr const char* loginManager = "org.freedesktop.login1.Manager";
constexpr const char* loginSessionInterface = "org.freedesktop.login1.Session";

std::optional<std::string> askSessionPath() {
  const char* id = std::getenv("XDG_SESSION_ID");
  Message request;
  if (id && *id) {
    request = methodCall(login, loginPath, loginManager, "GetSession");
    if (request) dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
  } else {
    request = methodCall(login, loginPath, loginManager, "GetSessionByPID");
    dbus_uint32_t pid = static_cast<dbus_uint32_t>(::getpid());
    if (request) dbus_message_append_args(request.get(), DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
  }
  Message reply = systemBus().call(request.get());
  DBusMessageIter argument;
  if (!firstArgument(reply.get(), DBUS_TYPE_OBJECT_PATH, argument)) return std::nullopt;
  const char* path = nullptr;
  dbus_message_iter_get_basic(&argument, &path);
  return std::string(path);
}

// The process's session is the same for its whole life: once found, its path is kept.
std::optional<std::string> sessionPath() {
  static std::mutex lock;
  static std::optional<std::string> found;
  std::lock_guard guard(lock);
  if (!found) found = askSessionPath();
  return found;
}

}  // namespace

std::optional<bool> accessibilityEnabled() {
  Message request = methodCall(a11yBus, a11yPath, properties, "Get");
  if (!request ||
      !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &a11yStatus, DBUS_TYPE_STRING, &enabled,
                                DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  Message reply = sessionBus().call(request.get());
  DBusMessageIter argument, value;
  if (!firstArgument(reply.get(), DBUS_TYPE_VARIANT, argument)) return std::nullopt;
  dbus_message_iter_recurse(&argument, &value);
  return booleanIn(value);
}

bool enableAccessibility() {
  Message request = methodCall(a11yBus, a11yPath, properties, "Set");
  if (request) {
    DBusMessageIter arguments, value;
    dbus_bool_t on = TRUE;
    dbus_message_iter_init_append(request.get(), &arguments);
    if (dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &a11yStatus) &&
        dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &enabled) &&
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &value)) {
      dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &on);
      dbus_message_iter_close_container(&arguments, &value);
      sessionBus().call(request.get());
    }
  }
  return accessibilityEnabled() == true;
}

std::optional<SessionState> loginSession() {
  std::optional<std::string> path = sessionPath();
  if (!path) return std::nullopt;
  // Both facts in one answer, so that they describe the same moment.
  Message request = methodCall(login, path->c_str(), properties, "GetAll");
  if (!request ||
      !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &loginSessionInterface, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  Message reply = systemBus().call(request.get());
  DBusMessageIter argument;
  if (!firstArgument(reply.get(), DBUS_TYPE_ARRAY, argument)) return std::nullopt;
  std::optional<bool> locked = booleanProperty(argument, "LockedHint");
  std::optional<bool> active = booleanProperty(argument, "Active");
  if (!locked || !active) return std::nullopt;
  return SessionState{*locked, *active};
}

std::optional<bool> screenSaverActive() {
  // GNOME's shell answers only under its own name; other desktops under the shared one.
  for (const char* saver : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
    std::string path = "/" + std::string(saver);
    std::replace(path.begin(), path.end(), '.', '/');
    Message request = methodCall(saver, path.c_str(), saver, "GetActive");
    Message reply = sessionBus().call(request.get());
    DBusMessageIter argument;
    if (firstArgument(reply.get(), DBUS_TYPE_BOOLEAN, argument)) return booleanIn(argument);
  }
  return std::nullopt;
}

}  // namespace kelvo::platform
