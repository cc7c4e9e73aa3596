#include "computer/platform/linux/linux_graphics.h"

#include "computer/platform/linux/session_bus.h"

namespace kelvo::platform {
namespace {

CFEntry flag(const char* key, bool value) { return {CFValue{std::string(key)}, CFValue{value}}; }

}  // namespace

// The session in the shape the lock check reads: locked, and whether the
// session is the one in front of the user. Nothing when neither logind nor a
// screen saver can tell, so the screen counts as locked.
std::optional<CFValue> LinuxGraphics::sessionDictionary() {
  if (std::optional<SessionState> session = loginSession()) {
    return CFValue{CFDictionary{flag("CGSSessionScreenIsLocked", session->locked),
                                flag("kCGSSessionOnConsoleKey", session->active)}};
  }
  if (std::optional<bool> saver = screenSaverActive()) {
    return CFValue{CFDictionary{flag("CGSSessionScreenIsLocked", *saver)}};
  }
  return std::nullopt;
}

double LinuxGraphics::secondsSinceLastInputEvent() {
  std::optional<double> idle = display_.idleMilliseconds();
  return idle ? *idle / 1000 : 0;  // unknown counts as input just now: nothing is posted
}

}  // namespace kelvo::platform
