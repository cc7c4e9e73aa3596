/*
 * Makes D-Bus method calls over one session-bus connection, opened by the first caller and shared
 * by later ones. A call either blocks for a typed reply or is sent with no reply awaited. Error
 * details are dropped, so a refusal, a timeout and a missing bus all come back as null.
 */
#include "computer/platform/linux/gnome/session_calls.h"

namespace kelvo::platform {
namespace {

// The compositor answers in milliseconds; one that takes longer counts as absent.
constexpr int callTimeoutMs = 1000;

}  // namespace

GDBusConnection* sessionConnection() {
  // GIO keeps the one shared connection and reconnects nothing: a helper whose bus went away answers nothing.
  static GDBusConnection* connection = [] {
    GDBusConnection* made = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // GIO's shared bus connection ends the process by default when it is closed; this keeps the
    // helper running.
    if (made) g_dbus_connection_set_exit_on_close(made, FALSE);
    return made;
  }();
  return connection;
}

Variant callSession(const char* name, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const char* reply) {
  GDBusConnection* connection = sessionConnection();
  if (connection == nullptr) {
    // Sinking and then unreferencing frees a floating value, as the call would have consumed it,
    // and leaves a caller's own reference untouched.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  // A reply of another type than `reply` is an error and gives null, so callers may unpack a
  // non-null result without checking its type.
  return Variant(g_dbus_connection_call_sync(connection, name, path, interface, method, parameters,
                                             G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs,
                                             nullptr, nullptr));
}

std::string objectPath(const Variant& reply) {
  const char* path = nullptr;
  // `&o` borrows the string from the reply, which must not be null; the return copies it.
  g_variant_get(reply.get(), "(&o)", &path);
  return path;
}

void sendSession(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters) {
  GDBusConnection* connection = sessionConnection();
  if (connection == nullptr) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_call(connection, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         -1, nullptr, nullptr, nullptr);
}

bool sessionNameOwned(const char* name) {
  Variant reply = callSession("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              g_variant_new("(s)", name), "(b)");
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

}  // namespace kelvo::platform
