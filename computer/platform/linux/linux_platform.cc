#include "computer/platform/linux/linux_platform.h"

#include <glib.h>
#include <unistd.h>

#include "computer/platform/linux/gnome/gnome_server.h"
#include "computer/platform/linux/x11/x11_server.h"

namespace kelvo::platform {
namespace {

// The keyboard-grab probe sends the focused app focus events, which for a
// moment make it report no focused element: one probe serves the checks of
// this long, so the checks made while typing do not see the focus flicker.
constexpr auto probeReuse = std::chrono::milliseconds(250);

// The libraries below (GLib, libatspi) report trouble on standard error, which the helper keeps silent.
GLogWriterOutput silentWriter(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }
void silentHandler(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

std::unique_ptr<LinuxPlatform> LinuxPlatform::open() {
  std::unique_ptr<DisplayServer> display = GnomeServer::open();
  if (!display) display = X11Server::open();
  if (!display) return nullptr;
  g_log_set_writer_func(silentWriter, nullptr, nullptr);
  g_log_set_default_handler(silentHandler, nullptr);
  return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(display)));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<DisplayServer> display)
    : display_(std::move(display)),
      accessibility_(*display_),
      appKit_(*display_),
      graphics_(*display_),
      capture_(*display_) {}

// Where no client sees another's keyboard grab (Wayland), an app in front
// whose focus cannot be read may be reading a password: that counts as on.
bool LinuxPlatform::isSecureEventInputEnabled() {
  if (keyboardGrabbed()) return true;
  FocusInFront focus = accessibility_.focusInFront();
  switch (focus.state) {
    case FocusInFront::State::noApp:
    case FocusInFront::State::nothing:
      return false;
    case FocusInFront::State::unreadable: {
      SyntheticInput* input = display_->input();
      return !input || !input->grabsVisible();
    }
    case FocusInFront::State::element:
      break;
  }
  std::optional<AttributeValue> subrole = accessibility_.copyAttributeValue(focus.element, "AXSubrole");
  return subrole == AttributeValue(std::string("AXSecureTextField"));
}

std::optional<std::string> LinuxPlatform::screenCaptureUnavailable() { return display_->unavailable(); }

bool LinuxPlatform::keyboardGrabbed() {
  std::lock_guard guard(probeLock_);
  auto now = std::chrono::steady_clock::now();
  if (!lastProbe_ || now - lastProbe_->first >= probeReuse) {
    SyntheticInput* input = display_->input();
    std::optional<bool> grabbed = input ? input->keyboardGrabbed() : std::nullopt;
    lastProbe_ = {now, grabbed != false};  // fails closed: not told counts as grabbed
  }
  return lastProbe_->second;
}

std::int32_t LinuxPlatform::parentProcess() { return ::getppid(); }

void LinuxPlatform::sleepMicroseconds(std::uint32_t microseconds) { ::usleep(microseconds); }

}  // namespace kelvo::platform
