#include "computer/platform/linux/gnome/monitor_connectors.h"

#include "computer/platform/linux/gnome/session_calls.h"

namespace kelvo::platform {

std::optional<std::string> connectorAt(double x, double y) {
  Variant state = callSession("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                              "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                              "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})");
  if (!state) return std::nullopt;
  Variant logical(g_variant_get_child_value(state.get(), 2));
  for (gsize index = 0; index < g_variant_n_children(logical.get()); ++index) {
    Variant monitor(g_variant_get_child_value(logical.get(), index));
    gint32 left = 0, top = 0;
    g_variant_get_child(monitor.get(), 0, "i", &left);
    g_variant_get_child(monitor.get(), 1, "i", &top);
    Variant shown(g_variant_get_child_value(monitor.get(), 5));
    if (left != x || top != y || g_variant_n_children(shown.get()) == 0) continue;
    Variant first(g_variant_get_child_value(shown.get(), 0));  // (connector, vendor, product, serial)
    const char* connector = nullptr;
    g_variant_get_child(first.get(), 0, "&s", &connector);
    return std::string(connector);
  }
  return std::nullopt;
}

}  // namespace kelvo::platform
