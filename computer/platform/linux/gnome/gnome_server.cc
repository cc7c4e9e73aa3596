/*
 * Answers the display server's questions on GNOME by joining three sources: the shell's state, the
 * compositor's screen-cast streams and its idle monitor. Nearly every method asks for a fresh
 * shell state and keeps none of it, so two calls in a row may see different windows. Pictures take
 * two steps: the shell's geometry says where the window or area lies, then `cast_` cuts that
 * rectangle from a stream. When the shell does not answer, methods return empty results, and
 * unavailable() gives the reason.
 */
#include "computer/platform/linux/gnome/gnome_server.h"

#include <algorithm>

#include "computer/platform/linux/gnome/monitor_connectors.h"
#include "computer/platform/linux/gnome/session_calls.h"
#include "computer/platform/linux/gnome/shell_windows.h"
#include "computer/platform/linux/wayland_session.h"

namespace kelvo::platform {
namespace {

// Inside the capture's own time limit, with room for the rest of the request.
constexpr auto pictureTime = std::chrono::seconds(5);

constexpr const char* extensionMissing =
    "GNOME Shell's extension windows@kelvo.app is not running, so the windows cannot be seen: install it with "
    "install-gnome-extension from Kelvo's helpers, log out and in, and enable it (gnome-extensions enable "
    "windows@kelvo.app)";
constexpr const char* helperNotNamed =
    "GNOME Shell's extension windows@kelvo.app answers only the Kelvo helpers its settings name, and not this "
    "kelvo-computer: run install-gnome-extension from Kelvo's helpers again (for a build of your own, with "
    "--helper and its path)";

// A point in time, not a duration, so it is made anew for each picture just before the capture
// starts.
ScreenCast::Deadline deadline() { return std::chrono::steady_clock::now() + pictureTime; }

}  // namespace

// All the conditions must hold, otherwise the caller gets null and can try another display server.
// The constructor is private, which rules out std::make_unique.
std::unique_ptr<GnomeServer> GnomeServer::open() {
  if (!waylandSession() || !sessionNameOwned("org.gnome.Mutter.ScreenCast") ||
      !sessionNameOwned("org.gnome.Mutter.RemoteDesktop")) {
    return nullptr;
  }
  return std::unique_ptr<GnomeServer>(new GnomeServer());
}

std::optional<std::string> GnomeServer::unavailable() {
  // The windows come first, as without the shell's state nothing else is of use. A refusal is told
  // apart from a missing extension because the user has to do something different about each.
  if (!shellState()) return shellRefusesThisHelper() ? helperNotNamed : extensionMissing;
  if (!ScreenCast::offered()) return "GNOME's screen-cast service does not answer, so the screen cannot be pictured";
  return std::nullopt;
}

std::vector<ClientWindow> GnomeServer::clients() {
  // An empty list can mean no windows or no answer from the shell.
  std::optional<ShellState> state = shellState();
  return state ? state->windows : std::vector<ClientWindow>();
}

// While the shell's own interface has the keyboard, keys reach no window.
std::optional<ClientWindow> GnomeServer::activeClient() {
  std::optional<ShellState> state = shellState();
  if (!state || !state->focus || state->keyboard != ShellKeyboard::window) return std::nullopt;
  // The focused id may belong to something that is not among the listed windows, hence the second
  // check.
  auto focused = std::ranges::find(state->windows, *state->focus, &ClientWindow::id);
  if (focused == state->windows.end()) return std::nullopt;
  return *focused;
}

bool GnomeServer::activate(WindowId window) { return activateShellWindow(window); }

std::vector<Monitor> GnomeServer::monitors() {
  std::optional<ShellState> state = shellState();
  if (!state) return {};
  for (Monitor& monitor : state->monitors) {
    // The shell's monitors and the streamed ones are paired by their top-left corner. One without
    // a partner keeps the pixelsPerPoint it came with.
    if (std::optional<StreamedMonitor> streamed = monitorAt(monitor.frame.x, monitor.frame.y)) {
      monitor.pixelsPerPoint = streamed->pixelsPerPoint;
    }
  }
  return state->monitors;
}

std::optional<Rect> GnomeServer::workArea() {
  std::optional<ShellState> state = shellState();
  return state ? state->workArea : std::nullopt;
}

std::optional<double> GnomeServer::idleMilliseconds() {
  Variant reply = callSession("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                              "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, "(t)");
  if (!reply) return std::nullopt;
  guint64 idle = 0;
  g_variant_get(reply.get(), "(t)", &idle);
  return static_cast<double>(idle);
}

// A window's stream is monitor-sized with the window's buffer at its top-left:
// the frame is cut from it by where it lies in the buffer.
std::optional<Image> GnomeServer::windowPicture(WindowId window) {
  std::vector<ClientWindow> windows = clients();
  auto found = std::ranges::find(windows, window, &ClientWindow::id);
  if (found == windows.end() || !found->viewable) return std::nullopt;
  // For example, a frame at 126, 123 with its content at 100, 100 is cut from 26, 23 of the
  // buffer, at the frame's own size.
  Rect inBuffer{found->frame.x - found->content.x, found->frame.y - found->content.y, found->frame.width,
                found->frame.height};
  return cast_.window(window, inBuffer, deadline());
}

// The area lies on one monitor: the display pictures asked for are whole monitors.
std::optional<Image> GnomeServer::areaPicture(const Rect& area) {
  std::vector<Monitor> shown = monitors();
  // The area must lie wholly inside one monitor; one that straddles two finds none and gives no
  // picture.
  auto holding = std::ranges::find_if(shown, [&](const Monitor& monitor) {
    return area.x >= monitor.frame.x && area.y >= monitor.frame.y && area.maxX() <= monitor.frame.maxX() &&
           area.maxY() <= monitor.frame.maxY();
  });
  if (holding == shown.end()) return std::nullopt;
  // Asked again because Monitor does not carry the connector, by which the stream is chosen.
  std::optional<StreamedMonitor> streamed = monitorAt(holding->frame.x, holding->frame.y);
  if (!streamed) return std::nullopt;
  double scale = streamed->pixelsPerPoint;
  // From layout units to the stream's pixels: on a monitor at 1920, 0 with scale 2, the area at
  // 2020, 50 of 300 by 200 becomes 200, 100 of 600 by 400.
  Rect inMonitor{(area.x - holding->frame.x) * scale, (area.y - holding->frame.y) * scale, area.width * scale,
                 area.height * scale};
  return cast_.monitor(streamed->connector, inMonitor, deadline());
}

}  // namespace kelvo::platform
