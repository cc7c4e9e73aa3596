#pragma once
// Whether the helper runs in a Wayland session: WAYLAND_DISPLAY is set or
// XDG_SESSION_TYPE is "wayland". There X11 sees only the apps of XWayland.
// Thread contract: any thread.

namespace kelvo::platform {

bool waylandSession();

}  // namespace kelvo::platform
