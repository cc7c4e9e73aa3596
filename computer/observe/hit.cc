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
// Levels above a nameless part (a label, an icon, a box of them) where the element it belongs to may be.
constexpr int partDepth = 3;

// The element a nameless part of a control belongs to: toolkits such as GTK 4
// answer the label or icon inside a button, while the user sees, and a click
// there presses, the button. Web areas hold content, they are not controls.
Element owningControl(const Element& element) {
  if (interactive().contains(str(element, "AXRole").value_or("")) || !name(element).empty()) return element;
  Element holder = parent(element);
  for (int depth = 0; holder && depth < partDepth; ++depth, holder = parent(holder)) {
    std::string holderRole = str(holder, "AXRole").value_or("");
    if (holderRole == "AXWebArea") break;
    if (interactive().contains(holderRole)) return holder;
  }
  return element;
}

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
  platform::Element found = accessibility.copyElementAtPosition(accessibility.createSystemWide(),
                                                                static_cast<float>(x), static_cast<float>(y));
  return found ? owningControl(found) : nullptr;
}

}  // namespace kelvo
