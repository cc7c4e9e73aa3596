/*
 * Answers questions about apps and screens from the display server's current windows and monitors,
 * asked anew on each call. Client windows are folded into one app per process, and the lookups by
 * identifier and by process id search that list from its start. URL handlers and bundle
 * identifiers come from the installed desktop entries instead, whether or not the app is running.
 */
#include "computer/platform/linux/linux_app_kit.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "computer/platform/linux/desktop_entries.h"

namespace kelvo::platform {
namespace {

// Signal 0 delivers nothing and only tests for existence. EPERM means the process lives under
// another user, so ESRCH alone counts as gone.
bool gone(std::int32_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The rectangle, from the X server's top-left space into the system's bottom-left one.
Rect flipped(const Rect& rect, double primaryHeight) {
  // The old bottom edge becomes the new y. With a primary 1080 high, a rect at y 0 and height 30
  // gets y 1050, and a monitor placed right below the primary gets a negative y.
  return {rect.x, primaryHeight - rect.maxY(), rect.width, rect.height};
}

Rect intersection(const Rect& a, const Rect& b) {
  double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
  // Rectangles that do not meet give a zero width or height, never a negative one.
  return {x, y, std::max(0.0, right - x), std::max(0.0, bottom - y)};
}

}  // namespace

RunningApplication LinuxAppKit::describe(const ClientWindow& window) {
  // Looked up even when the window declares an application id, because the path comes only from
  // the entry and the name prefers it.
  std::optional<DesktopEntry> entry = entryFor(window.applicationId.value_or(""), window.wmClass, window.wmInstance);
  RunningApplication app{.processIdentifier = window.pid.value_or(0)};
  if (window.applicationId) app.bundleIdentifier = *window.applicationId;
  else if (entry) app.bundleIdentifier = entry->id;
  else if (!window.wmClass.empty()) app.bundleIdentifier = window.wmClass;
  if (entry && !entry->name.empty()) app.localizedName = entry->name;
  else if (!window.wmClass.empty()) app.localizedName = window.wmClass;
  if (entry) app.bundlePath = entry->path;
  app.terminated = gone(app.processIdentifier);
  return app;
}

std::vector<RunningApplication> LinuxAppKit::runningApplications() {
  std::vector<RunningApplication> apps;
  std::set<std::int32_t> seen;
  for (const ClientWindow& window : display_.clients()) {
    // A process is described by its lowest stacked window and its later ones are dropped. Windows
    // without a process id cannot be assigned to an app and are skipped.
    if (!window.pid || !seen.insert(*window.pid).second) continue;
    apps.push_back(describe(window));
  }
  return apps;
}

std::vector<RunningApplication> LinuxAppKit::runningApplicationsWithBundleIdentifier(std::string_view bundle) {
  std::vector<RunningApplication> found;
  for (RunningApplication& app : runningApplications()) {
    if (app.bundleIdentifier == bundle) found.push_back(std::move(app));
  }
  return found;
}

std::optional<RunningApplication> LinuxAppKit::runningApplicationWithProcessIdentifier(std::int32_t pid) {
  for (RunningApplication& app : runningApplications()) {
    if (app.processIdentifier == pid) return std::move(app);
  }
  return std::nullopt;
}

std::vector<std::string> LinuxAppKit::applicationsToOpenURL(std::string_view url) {
  // "mailto:someone" gives "x-scheme-handler/mailto". Without a colon, find returns npos and the
  // whole text is taken as the scheme.
  std::string handler = "x-scheme-handler/" + std::string(url.substr(0, url.find(':')));
  std::vector<std::string> paths;
  for (const DesktopEntry& entry : desktopEntries()) {
    if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), handler) != entry.mimeTypes.end()) {
      paths.push_back(entry.path);
    }
  }
  return paths;
}

std::optional<std::string> LinuxAppKit::bundleIdentifier(std::string_view bundlePath) {
  for (const DesktopEntry& entry : desktopEntries()) {
    if (entry.path == bundlePath) return entry.id;
  }
  return std::nullopt;
}

std::optional<CFValue> LinuxAppKit::bundleInfoDictionary(std::string_view) { return std::nullopt; }

std::vector<Screen> LinuxAppKit::screens() {
  std::vector<Monitor> monitors = display_.monitors();
  if (monitors.empty()) return {};
  // The primary monitor first; Xvfb and some servers name none, and then the first is primary.
  std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& monitor) { return monitor.primary; });
  // Has to follow the partition, since every monitor is flipped about the primary's height.
  double primaryHeight = monitors.front().frame.height;
  std::optional<Rect> workArea = display_.workArea();
  std::vector<Screen> screens;
  for (const Monitor& monitor : monitors) {
    // Cut before the flip, while both rectangles still count y downwards. Without a work area the
    // whole monitor is visible.
    Rect visible = workArea ? intersection(monitor.frame, *workArea) : monitor.frame;
    screens.push_back({flipped(monitor.frame, primaryHeight), flipped(visible, primaryHeight)});
  }
  return screens;
}

std::optional<RunningApplication> LinuxAppKit::frontmostApplication() {
  std::optional<ClientWindow> active = display_.activeClient();
  if (!active || !active->pid) return std::nullopt;
  return describe(*active);
}

bool LinuxAppKit::activate(std::int32_t pid) {
  std::vector<ClientWindow> windows = display_.clients();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {  // its topmost window
    // A window without a process id never equals `pid`. The first viewable match decides the
    // result; no lower window is tried if activating it fails.
    if (window->pid == pid && window->viewable) return display_.activate(window->id);
  }
  return false;
}

}  // namespace kelvo::platform
