#pragma once
// What the helper asks of the desktop session over D-Bus: whether the
// accessibility bus is switched on (and switching it on), and whether the
// screen is locked, from logind on the system bus or the screen saver on the
// session bus. Every call waits at most a second; a bus or service that does
// not answer gives nothing. Buses come from DBUS_SYSTEM_BUS_ADDRESS and
// DBUS_SESSION_BUS_ADDRESS as usual.
// Thread contract: every function may be called from any thread.

#include <optional>

namespace kelvo::platform {

// org.a11y.Status.IsEnabled of the accessibility bus; nothing when it cannot be read.
std::optional<bool> accessibilityEnabled();
// Switches it on, as a desktop's accessibility setting does; true when it is on afterwards.
bool enableAccessibility();

struct SessionState {
  bool locked = false;
  bool active = true;  // the session is the one in front of the user
};
// The helper's logind session (XDG_SESSION_ID, else the session of its process).
std::optional<SessionState> loginSession();
// GetActive of the screen saver: org.freedesktop.ScreenSaver, else GNOME's org.gnome.ScreenSaver.
std::optional<bool> screenSaverActive();

}  // namespace kelvo::platform
