#include "computer/platform/linux/session_bus.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <gio/gio.h>
#include <unistd.h>

namespace kelvo::platform {
namespace {

// A desktop service answers in milliseconds; one that takes longer counts as absent.
constexpr int callTimeoutMs = 1000;

struct VariantFree {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantFree>;

// A method call's reply, or null. Connections are the process's shared ones, made on first use.
Variant call(GBusType busType, const char* name, const char* path, const char* interface, const char* method,
             GVariant* parameters, const char* replyType) {
  GDBusConnection* bus = g_bus_get_sync(busType, nullptr, nullptr);
  if (bus == nullptr) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  return Variant(reply);
}

std::optional<bool> booleanProperty(GBusType busType, const char* name, const char* path, const char* interface,
                                    const char* property) {
  Variant reply = call(busType, name, path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface, property), "(v)");
  if (!reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  Variant value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

constexpr const char* a11yBus = "org.a11y.Bus";
constexpr const char* a11yPath = "/org/a11y/bus";
constexpr const char* login = "org.freedesktop.login1";

std::optional<std::string> askSessionPath() {
  const char* id = std::getenv("XDG_SESSION_ID");
  Variant reply = id && *id ? call(G_BUS_TYPE_SYSTEM, login, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                   "GetSession", g_variant_new("(s)", id), "(o)")
                            : call(G_BUS_TYPE_SYSTEM, login, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                   "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)");
  if (!reply) return std::nullopt;
  const char* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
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

// A boolean from a dictionary of properties, if it holds one by that name.
std::optional<bool> booleanIn(GVariant* properties, const char* name) {
  Variant value(g_variant_lookup_value(properties, name, G_VARIANT_TYPE_BOOLEAN));
  if (!value) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

}  // namespace

std::optional<bool> accessibilityEnabled() {
  return booleanProperty(G_BUS_TYPE_SESSION, a11yBus, a11yPath, "org.a11y.Status", "IsEnabled");
}

bool enableAccessibility() {
  call(G_BUS_TYPE_SESSION, a11yBus, a11yPath, "org.freedesktop.DBus.Properties", "Set",
       g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr);
  return accessibilityEnabled() == true;
}

std::optional<SessionState> loginSession() {
  std::optional<std::string> path = sessionPath();
  if (!path) return std::nullopt;
  // Both facts in one answer, so that they describe the same moment.
  Variant reply = call(G_BUS_TYPE_SYSTEM, login, path->c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.freedesktop.login1.Session"), "(a{sv})");
  if (!reply) return std::nullopt;
  Variant properties(g_variant_get_child_value(reply.get(), 0));
  std::optional<bool> locked = booleanIn(properties.get(), "LockedHint");
  std::optional<bool> active = booleanIn(properties.get(), "Active");
  if (!locked || !active) return std::nullopt;
  return SessionState{*locked, *active};
}

std::optional<bool> screenSaverActive() {
  Variant reply = call(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                       "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)");
  if (!reply) return std::nullopt;
  gboolean active = FALSE;
  g_variant_get(reply.get(), "(b)", &active);
  return active != FALSE;
}

}  // namespace kelvo::platform
