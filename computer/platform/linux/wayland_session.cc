/*
 * Reads the environment on each call; either variable is enough, and an empty WAYLAND_DISPLAY
 * counts as unset.
 */
#include "computer/platform/linux/wayland_session.h"

#include <cstdlib>
#include <string_view>

namespace kelvo::platform {

bool waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

}  // namespace kelvo::platform
