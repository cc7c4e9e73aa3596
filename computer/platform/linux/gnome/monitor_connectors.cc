/*
 * Asks the compositor for its current display state and finds the logical monitor whose corner is
 * exactly the given point. The monitor's first connector is returned with its scale, which counts
 * only when the configuration's own properties name the logical layout. Nothing is kept between
 * calls, so each answer follows the arrangement of that moment.
 */
#include "computer/platform/linux/gnome/monitor_connectors.h"

#include "computer/platform/linux/gnome/session_calls.h"

namespace kelvo::platform {
namespace {

// The "layout-mode" property's value for the logical layout.
constexpr guint32 logicalLayout = 1;

// Whether the layout is in logical units; physical (pixels) when it does not say.
bool logicalUnits(GVariant* properties) {
  guint32 mode = 0;
  return g_variant_lookup(properties, "layout-mode", "u", &mode) && mode == logicalLayout;
}

}  // namespace

std::optional<StreamedMonitor> monitorAt(double x, double y) {
  Variant state = callSession("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                              "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                              "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})");
  if (!state) return std::nullopt;
  Variant logical(g_variant_get_child_value(state.get(), 2));
  Variant properties(g_variant_get_child_value(state.get(), 3));
  for (gsize index = 0; index < g_variant_n_children(logical.get()); ++index) {
    Variant monitor(g_variant_get_child_value(logical.get(), index));
    gint32 left = 0, top = 0;
    gdouble scale = 1;
    g_variant_get_child(monitor.get(), 0, "i", &left);
    g_variant_get_child(monitor.get(), 1, "i", &top);
    g_variant_get_child(monitor.get(), 2, "d", &scale);
    Variant shown(g_variant_get_child_value(monitor.get(), 5));
    // The match is exact: a point inside a monitor but off its corner finds nothing. A logical
    // monitor without a connector cannot be recorded, so it is passed over.
    if (left != x || top != y || g_variant_n_children(shown.get()) == 0) continue;
    Variant first(g_variant_get_child_value(shown.get(), 0));  // (connector, vendor, product, serial)
    const char* connector = nullptr;
    g_variant_get_child(first.get(), 0, "&s", &connector);
    // The connector still points into `first`, and is copied into the result's string before
    // `first` is released.
    return StreamedMonitor{connector, logicalUnits(properties.get()) && scale > 0 ? scale : 1.0};
  }
  return std::nullopt;
}

}  // namespace kelvo::platform
