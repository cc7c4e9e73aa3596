#pragma once
// Method calls on the session bus for the GNOME desktop's services, through
// GIO, whose values (GVariant) carry the compositor's nested answers. Every
// call waits at most a second; a service that does not answer gives nothing.
// Thread contract: every function may be called from any thread.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace kelvo::platform {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The session bus, connected on first use; null when there is none.
GDBusConnection* sessionConnection();

// The reply, when it came in time and has the type `reply` (e.g. "(o)");
// `parameters` is consumed when floating.
Variant callSession(const char* name, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const char* reply);

// The object path of a reply of type "(o)".
std::string objectPath(const Variant& reply);

// Sends the call and waits for no reply: calls to one service arrive in the
// order they were sent. `parameters` is consumed when floating.
void sendSession(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters);

// Whether some program owns the name on the session bus.
bool sessionNameOwned(const char* name);

}  // namespace kelvo::platform
