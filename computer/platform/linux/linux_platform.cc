#include "computer/platform/linux/linux_platform.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace kelvo::platform {
namespace {

// Through XWayland the X server sees only the apps that run on it, not the session's own.
constexpr const char* waylandSession =
    "this is a Wayland session: the screen's windows and pictures cannot be read through X11";

// The keyboard-grab probe sends the focused app focus events, which for a
// moment make it report no focused element: one probe serves the checks of
// this long, so the checks made while typing do not see the focus flicker.
constexpr auto probeReuse = std::chrono::milliseconds(250);

// The libraries below (GLib, libatspi) report trouble on standard error, which the helper keeps silent.
GLogWriterOutput silentWriter(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }
void silentHandler(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

std::unique_ptr<LinuxPlatform> LinuxPlatform::open() {
  std::unique_ptr<XDisplay> display = XDisplay::open();
  if (!display) return nullptr;
  g_log_set_writer_func(silentWriter, nullptr, nullptr);
  g_log_set_default_handler(silentHandler, nullptr);
  return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(display)));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<XDisplay> display)
    : display_(std::move(display)),
      input_(XInput::open()),
      pictures_(XPictures::open()),
      accessibility_(*display_),
      appKit_(*display_),
      graphics_(*display_, input_.get()),
      capture_(*display_, pictures_.get()) {}

bool LinuxPlatform::isSecureEventInputEnabled() {
  if (keyboardGrabbed()) return true;
  Element systemWide = accessibility_.createSystemWide();
  std::optional<AttributeValue> focused = accessibility_.copyAttributeValue(systemWide, "AXFocusedUIElement");
  const Element* element = focused ? std::get_if<Element>(&*focused) : nullptr;
  if (element == nullptr) return false;  // nothing has the focus, or it shows no element
  std::optional<AttributeValue> subrole = accessibility_.copyAttributeValue(*element, "AXSubrole");
  return subrole == AttributeValue(std::string("AXSecureTextField"));
}

std::optional<std::string> LinuxPlatform::screenCaptureUnavailable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (session && std::string_view(session) == "wayland")) return waylandSession;
  return std::nullopt;
}

bool LinuxPlatform::keyboardGrabbed() {
  std::lock_guard guard(probeLock_);
  auto now = std::chrono::steady_clock::now();
  if (!lastProbe_ || now - lastProbe_->first >= probeReuse) {
    std::optional<bool> grabbed = input_ ? input_->keyboardGrabbed() : std::nullopt;
    lastProbe_ = {now, grabbed != false};  // fails closed: not told counts as grabbed
  }
  return lastProbe_->second;
}

std::int32_t LinuxPlatform::parentProcess() { return ::getppid(); }

void LinuxPlatform::sleepMicroseconds(std::uint32_t microseconds) { ::usleep(microseconds); }

}  // namespace kelvo::platform
