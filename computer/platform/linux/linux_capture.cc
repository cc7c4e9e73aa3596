/*
 * Lists what can be captured, turns a choice into a filter and takes the picture for it, running
 * each completion before the call returns. A window's picture comes straight from the display
 * server. A display's picture is taken between two readings of the window layout and then painted
 * over where left-out apps show. That painting depends on the display server listing windows
 * bottom first, while callers get them topmost first.
 */
#include "computer/platform/linux/linux_capture.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "computer/platform/linux/linux_app_kit.h"

namespace kelvo::platform {
namespace {

// Window types of the ordinary layer; any other type (dock, desktop, notification…) lies on another.
const std::set<std::string> ordinaryTypes = {"NORMAL", "DIALOG"};
constexpr int otherLayer = 20;
// What a left-out window shows in a display picture.
constexpr std::uint8_t paintedOut = 128;

int layerOf(const ClientWindow& window) {
  if (window.types.empty()) return 0;  // a client that names no type is a normal window
  // The first type alone decides, so a window typed {"DOCK", "NORMAL"} lies on the other layer.
  return ordinaryTypes.contains(window.types.front()) ? 0 : otherLayer;
}

// The parts of `rect` that `cover` leaves uncovered.
std::vector<Rect> minus(const Rect& rect, const Rect& cover) {
  // The overlap is cut out and up to four strips remain: above and below at full width, left and
  // right only as high as the overlap, so no two strips share an area. A 100 x 100 rect with a 50
  // x 50 cover at its centre leaves two of 100 x 25 and two of 25 x 50. A full cover leaves
  // nothing; edges that merely touch leave the rect whole.
  double left = std::max(rect.x, cover.x), right = std::min(rect.maxX(), cover.maxX());
  double top = std::max(rect.y, cover.y), bottom = std::min(rect.maxY(), cover.maxY());
  if (left >= right || top >= bottom) return {rect};
  std::vector<Rect> parts;
  if (rect.y < top) parts.push_back({rect.x, rect.y, rect.width, top - rect.y});
  if (bottom < rect.maxY()) parts.push_back({rect.x, bottom, rect.width, rect.maxY() - bottom});
  if (rect.x < left) parts.push_back({rect.x, top, left - rect.x, bottom - top});
  if (right < rect.maxX()) parts.push_back({right, top, rect.maxX() - right, bottom - top});
  return parts;
}

bool sameLayout(const std::vector<ClientWindow>& before, const std::vector<ClientWindow>& after) {
  // Compared pairwise in stacking order, so a mere restacking counts as a change. With both ends
  // given, std::equal is also false when the lengths differ, which catches windows that came or
  // went.
  return std::equal(before.begin(), before.end(), after.begin(), after.end(), [](const auto& one, const auto& other) {
    return one.id == other.id && one.viewable == other.viewable && one.frame == other.frame;
  });
}

// Paints out the area of the screen in the picture of `shown`, taken at that many pixels per point.
void paint(Image& image, const Rect& area, const Rect& shown, double pixelsPerPoint) {
  // Edges are rounded rather than sizes, so adjoining parts meet without a seam. At 1.5 pixels per
  // point, a part from 0 to 3 ends at pixel 5, exactly where the next one starts.
  auto pixel = [&](double points) { return static_cast<int>(std::lround(points * pixelsPerPoint)); };
  int x0 = std::max(0, pixel(area.x - shown.x)), y0 = std::max(0, pixel(area.y - shown.y));
  int x1 = std::min(image.width, pixel(area.maxX() - shown.x));
  int y1 = std::min(image.height, pixel(area.maxY() - shown.y));
  for (int y = y0; y < y1; ++y) {
    std::fill(&image.pixels[(static_cast<std::size_t>(y) * image.width + x0) * 4],
              &image.pixels[(static_cast<std::size_t>(y) * image.width + x1) * 4], paintedOut);
  }
}

}  // namespace

void LinuxCapture::getShareableContent(
    std::function<void(std::optional<ShareableContent>, std::optional<std::string>)> completion) {
  ShareableContent content;
  std::set<std::int32_t> listed;
  std::vector<ClientWindow> windows = display_.clients();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {  // topmost first
    if (!window->viewable) continue;
    SCWindow entry{.windowID = window->id, .windowLayer = layerOf(*window),
                   .frame = window->frame, .title = window->title};
    // A window whose process is unknown is still listed, but without an owning application.
    if (window->pid) {
      RunningApplication app = LinuxAppKit::describe(*window);
      entry.owningApplication = SCApplication{*window->pid, app.bundleIdentifier, app.localizedName.value_or("")};
      // Each app is added once, at its topmost viewable window, so the applications are ordered
      // front to back.
      if (listed.insert(*window->pid).second) content.applications.push_back(*entry.owningApplication);
    }
    content.windows.push_back(std::move(entry));
  }
  std::vector<Monitor> monitors = display_.monitors();
  std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& monitor) { return monitor.primary; });
  // Ids count from 1 in this order, giving the primary 1. They are positions, not lasting names: a
  // change of monitors can renumber them.
  for (std::size_t index = 0; index < monitors.size(); ++index) {
    const Rect& frame = monitors[index].frame;
    content.displays.push_back({static_cast<std::uint32_t>(index + 1), static_cast<int>(frame.width),
                                static_cast<int>(frame.height), frame});
  }
  completion(std::move(content), std::nullopt);
}

ContentFilter LinuxCapture::filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>& excluding) {
  double pixelsPerPoint = 1;
  for (const Monitor& monitor : display_.monitors()) {
    // Matched by frame, not by display id. If no monitor has that frame any more, the scale stays
    // 1.
    if (monitor.frame == display.frame) pixelsPerPoint = monitor.pixelsPerPoint;
  }
  return {.display = display, .excludedApplications = excluding, .pointPixelScale = static_cast<float>(pixelsPerPoint),
          .contentRect = display.frame};
}

ContentFilter LinuxCapture::filterForWindow(const SCWindow& window) {
  // The content rectangle is relative to the window itself, whereas a display filter keeps the
  // display's place on the screen.
  return {.window = window, .pointPixelScale = 1, .contentRect = {0, 0, window.frame.width, window.frame.height}};
}

Cancel LinuxCapture::captureImage(const ContentFilter& filter, int, int,
                                  std::function<void(std::optional<Image>, std::optional<std::string>)> completion) {
  std::optional<Image> picture;
  if (filter.window) picture = display_.windowPicture(filter.window->windowID);
  if (filter.display) picture = displayPicture(filter);
  if (picture) {
    completion(std::move(picture), std::nullopt);
  } else {
    completion(std::nullopt, filter.window ? "the window could not be pictured" : "the screen could not be pictured");
  }
  // The completion has already run, so there is nothing left to cancel.
  return [] {};
}

// The display as shown, then every window of a left-out app painted over
// where it shows: its frame less the windows stacked above it.
// A picture taken while windows moved, came or went is not trusted to leave them out.
std::optional<Image> LinuxCapture::displayPicture(const ContentFilter& filter) {
  const Rect& shown = filter.display->frame;
  // Read before the picture, so that the second reading below brackets the moment it was taken.
  // This same list then drives the painting.
  std::vector<ClientWindow> windows = display_.clients();
  std::optional<Image> picture = display_.areaPicture(shown);
  // A mismatch gives up the whole picture, and captureImage reports it as a failure; no retry is
  // made here.
  if (!picture || !sameLayout(windows, display_.layout())) return std::nullopt;
  std::set<std::int32_t> leftOut;
  for (const SCApplication& app : filter.excludedApplications) leftOut.insert(app.processID);
  for (std::size_t index = 0; index < windows.size(); ++index) {
    const ClientWindow& window = windows[index];
    if (!window.viewable || !window.pid || !leftOut.contains(*window.pid)) continue;
    std::vector<Rect> visible{window.frame};
    // Higher indices are stacked above. Each viewable window there is cut from every piece still
    // left, so other apps' windows on top stay in the picture. If one on top belongs to a left-out
    // app, it is painted in its own turn of the outer loop.
    for (std::size_t above = index + 1; above < windows.size(); ++above) {
      if (!windows[above].viewable) continue;
      std::vector<Rect> remaining;
      for (const Rect& part : visible) {
        for (const Rect& piece : minus(part, windows[above].frame)) remaining.push_back(piece);
      }
      visible = std::move(remaining);
    }
    // The parts are in screen points. The filter's scale has to be that of the display pictured,
    // or the grey lands in the wrong place.
    for (const Rect& part : visible) paint(*picture, part, shown, filter.pointPixelScale);
  }
  return picture;
}

}  // namespace kelvo::platform
