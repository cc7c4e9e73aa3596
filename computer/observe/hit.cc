#include "computer/observe/hit.h"

#include <algorithm>

#include "common/failure.h"
#include "computer/observe/element_access.h"
#include "computer/observe/observe.h"
#include "computer/platform/platform.h"
#include "computer/protocol/approval.h"

namespace kelvo {
namespace {

// The band at a screen's top that is always the menu bar's, even when the
// system reports a shorter one.
constexpr double minMenuBarBand = 25;
// Points along a screen's sides and bottom that hot corners and edges own.
constexpr double edgeMargin = 4;

}  // namespace

nlohmann::json hitFacts(const nlohmann::json& request) {
  platform::RunningApplication running = approvedApp(request);
  auto x = request.find("x");
  auto y = request.find("y");
  if (x == request.end() || y == request.end() || !x->is_number() || !y->is_number()) {
    throw Failure("BAD_PARAMS", "x, y");
  }
  double pointX = x->get<double>(), pointY = y->get<double>();
  if (!pointAllowed(pointX, pointY)) throw Failure("FORBIDDEN", "not in the menu bar or at a screen edge");
  platform::Element element = elementAt(pointX, pointY);
  if (!element || elementPid(element) != running.processIdentifier) {
    throw Failure("STALE", "that point is not in the app now");
  }
  Place flags = place(element, running.processIdentifier);
  nlohmann::json result = {{"role", role(element)}, {"name", name(element)}};
  if (secure(element)) result["secure"] = true;
  if (flags.dialog) result["dialog"] = true;
  if (flags.web) result["web"] = true;
  if (flags.remote) result["remote"] = true;
  return result;
}

bool pointAllowed(double x, double y) {
  std::vector<platform::Screen> screens = platform::current().appKit().screens();
  if (screens.empty()) return false;
  const platform::Rect& primary = screens.front().frame;
  for (const platform::Screen& screen : screens) {
    const platform::Rect& frame = screen.frame;
    // The screen in the helper's space: origin at the primary screen's top-left, y growing downwards.
    double left = frame.x, top = primary.maxY() - frame.maxY();
    if (!(left <= x && x < left + frame.width && top <= y && y < top + frame.height)) continue;
    double band = std::max(frame.maxY() - screen.visibleFrame.maxY(), minMenuBarBand);
    if (y < top + band) return false;
    if (x < left + edgeMargin || x > left + frame.width - edgeMargin) return false;
    return y <= top + frame.height - edgeMargin;
  }
  return false;
}

platform::Element elementAt(double x, double y) {
  platform::Accessibility& accessibility = platform::current().accessibility();
  return accessibility.copyElementAtPosition(accessibility.createSystemWide(), static_cast<float>(x),
                                             static_cast<float>(y));
}

}  // namespace kelvo
