#include "computer/platform/linux/element_places.h"

#include <algorithm>
#include <cmath>

#include "computer/platform/linux/atspi_element.h"

namespace kelvo::platform {
namespace {

// Levels climbed from an element to its top-level window at most.
constexpr int deepestElement = 256;
// How much wider and taller than its frame a window may be for its shadows, when matched by size.
constexpr double mostShadow = 200;

std::optional<Rect> extentsAs(AtspiAccessible* object, AtspiCoordType type) {
  AtspiComponent* component = atspi_accessible_get_component_iface(object);
  if (component == nullptr) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component, type, &error);
  g_clear_error(&error);
  g_object_unref(component);
  if (rect == nullptr) return std::nullopt;
  Rect found{static_cast<double>(rect->x), static_cast<double>(rect->y), static_cast<double>(rect->width),
             static_cast<double>(rect->height)};
  g_free(rect);
  return found;
}

std::shared_ptr<AtspiAccessible> held(AtspiAccessible* object) {
  return std::shared_ptr<AtspiAccessible>(object, [](AtspiAccessible* gone) { g_object_unref(gone); });
}

std::shared_ptr<AtspiAccessible> parentOf(AtspiAccessible* object) {
  GError* error = nullptr;
  AtspiAccessible* parent = atspi_accessible_get_parent(object, &error);
  g_clear_error(&error);
  return parent ? held(parent) : nullptr;
}

// The element's window: the ancestor whose parent is the app.
std::shared_ptr<AtspiAccessible> topLevelOf(AtspiAccessible* element) {
  std::shared_ptr<AtspiAccessible> current = held(static_cast<AtspiAccessible*>(g_object_ref(element)));
  for (int depth = 0; depth < deepestElement; ++depth) {
    std::shared_ptr<AtspiAccessible> parent = parentOf(current.get());
    if (!parent) return nullptr;
    if (roleOf(parent.get()) == ATSPI_ROLE_APPLICATION) return current;
    current = std::move(parent);
  }
  return nullptr;
}

std::optional<std::string> nameOf(AtspiAccessible* object) {
  GError* error = nullptr;
  gchar* name = atspi_accessible_get_name(object, &error);
  g_clear_error(&error);
  if (name == nullptr) return std::nullopt;
  std::string copy = name;
  g_free(name);
  return copy;
}

// How far a window's size may be from a whole number of quarters of the app's
// size, as a part of that, for the quarter to count as the app's scale.
constexpr double scaleSlack = 0.03;
// How far from the display's window, in the app's units, its top-level may say it is.
constexpr double placeSlack = 2;

Size sizeOf(const Rect& rect) { return {rect.width, rect.height}; }

Rect inside(const Rect& content, const Insets& shadow) {
  return {content.x + shadow.left, content.y + shadow.top, content.width - shadow.left - shadow.right,
          content.height - shadow.top - shadow.bottom};
}

// The scale at which `drawn` is the size the app reports, when that is a whole
// number of quarters above 1 in both directions.
std::optional<double> scaleBetween(const Rect& drawn, const Size& reported) {
  if (reported.width <= 0 || reported.height <= 0) return std::nullopt;
  double scale = std::round(drawn.width / reported.width * 4) / 4;
  bool both = std::abs(drawn.width - reported.width * scale) <= scaleSlack * reported.width * scale &&
              std::abs(drawn.height - reported.height * scale) <= scaleSlack * reported.height * scale;
  return scale > 1 && both ? std::optional(scale) : std::nullopt;
}

// The scale of a window-relative app's units: its whole surface (GTK 3 on
// Wayland), else its frame within the shadows, beside the size it reports.
double windowScale(const Rect& content, const std::optional<Insets>& shadow, const Size& reported) {
  for (const Rect& drawn : {content, shadow ? inside(content, *shadow) : content}) {
    if (std::optional<double> scale = scaleBetween(drawn, reported)) return *scale;
  }
  return 1;
}

// The shown window of the app that is this top-level: the one of its title,
// else the one whose size is the top-level's, in the app's units, with room for shadows.
const ClientWindow* shownAs(AtspiAccessible* topLevel, const Rect& reported, const std::vector<ClientWindow>& windows) {
  std::optional<std::string> name = nameOf(topLevel);
  auto titled = std::ranges::find_if(windows, [&](const ClientWindow& window) { return name && window.title == name; });
  if (titled != windows.end()) return &*titled;
  auto sized = std::ranges::find_if(windows, [&](const ClientWindow& window) {
    double scale = windowScale(window.content, window.shadow, sizeOf(reported));
    double wider = window.content.width - reported.width * scale, taller = window.content.height - reported.height * scale;
    return wider >= 0 && wider <= mostShadow * scale && taller >= 0 && taller <= mostShadow * scale;
  });
  return sized != windows.end() ? &*sized : nullptr;
}

}  // namespace

Rect Placement::onScreen(const Rect& reported) const {
  return {to.x + (reported.x - from.x) * scale, to.y + (reported.y - from.y) * scale, reported.width * scale,
          reported.height * scale};
}

Point Placement::inApp(Point screen) const {
  return {from.x + (screen.x - to.x) / scale, from.y + (screen.y - to.y) / scale};
}

bool windowRelative(const TopLevelExtents& reported) { return reported.asScreen == reported.asWindow; }

Rect drawnFrame(const Rect& content, const std::optional<Insets>& shadow, const Size& drawnSize) {
  // An app that reports its whole surface (GTK 3 on Wayland counts its shadows in) places its elements from there.
  if (std::abs(drawnSize.width - content.width) < 1 && std::abs(drawnSize.height - content.height) < 1) return content;
  if (shadow) return inside(content, *shadow);
  double left = std::max(0.0, std::floor((content.width - drawnSize.width) / 2));
  double top = std::max(0.0, std::floor((content.height - drawnSize.height) / 2));
  return {content.x + left, content.y + top, drawnSize.width, drawnSize.height};
}

Placement placementOf(const TopLevelExtents& reported, const ClientWindow& shown) {
  const Rect& topLevel = reported.asScreen;
  if (!windowRelative(reported)) {
    // Scaled screen coordinates tell the top-level as the window with its decorations (GTK 3) or without (Qt).
    for (const Rect& drawn : {shown.frame, shown.content}) {
      std::optional<double> scale = scaleBetween(drawn, sizeOf(topLevel));
      if (scale && std::abs(topLevel.x * *scale - drawn.x) <= placeSlack * *scale &&
          std::abs(topLevel.y * *scale - drawn.y) <= placeSlack * *scale) {
        return {{0, 0}, {0, 0}, *scale};
      }
    }
    return {};
  }
  double scale = windowScale(shown.content, shown.shadow, sizeOf(topLevel));
  Rect drawn = drawnFrame(shown.content, shown.shadow, {topLevel.width * scale, topLevel.height * scale});
  return {{topLevel.x, topLevel.y}, {drawn.x, drawn.y}, scale};
}

std::vector<ElementPlaces::Window>& ElementPlaces::windowsOf(AtspiAccessible* element, std::int32_t pid) {
  AtspiApplication* app = ATSPI_OBJECT(element)->app;
  if (auto found = known_.find(app); found != known_.end()) return found->second;
  std::vector<Window>& windows = known_[app];
  if (app == nullptr || app->root == nullptr) return windows;
  std::optional<std::vector<ClientWindow>> shown;
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(app->root, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(app->root, i, &error);
    g_clear_error(&error);
    if (child == nullptr) continue;
    Window window{held(child), Placement{}};
    std::optional<Rect> asScreen = extentsAs(child, ATSPI_COORD_TYPE_SCREEN);
    std::optional<Rect> asWindow = extentsAs(child, ATSPI_COORD_TYPE_WINDOW);
    if (asScreen && asWindow) {
      if (!shown) {
        shown.emplace();
        for (ClientWindow& candidate : display_.clients()) {
          if (candidate.pid == pid && candidate.viewable) shown->push_back(std::move(candidate));
        }
      }
      TopLevelExtents reported{*asScreen, *asWindow};
      window.relative = windowRelative(reported);
      const ClientWindow* match = shownAs(child, *asScreen, *shown);
      window.placement = match ? std::optional(placementOf(reported, *match))
                               : window.relative ? std::nullopt : std::optional(Placement{});
      if (match && window.placement != Placement{}) window.shown = match->frame;
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

AtspiCoordType ElementPlaces::coordinatesOf(AtspiAccessible* element, std::int32_t pid) {
  bool relative = std::ranges::any_of(windowsOf(element, pid), &Window::relative);
  return relative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
}

std::optional<Rect> ElementPlaces::shownFrame(AtspiAccessible* element, std::int32_t pid) {
  for (const Window& window : windowsOf(element, pid)) {
    if (g_strcmp0(ATSPI_OBJECT(window.topLevel.get())->path, ATSPI_OBJECT(element)->path) == 0) return window.shown;
  }
  return std::nullopt;
}

std::optional<Placement> ElementPlaces::placement(AtspiAccessible* element, std::int32_t pid) {
  const std::vector<Window>& windows = windowsOf(element, pid);
  if (windows.empty()) return Placement{};
  bool allAlike = std::ranges::all_of(windows, [&](const Window& window) { return window.placement == windows[0].placement; });
  if (allAlike) return windows[0].placement;
  std::shared_ptr<AtspiAccessible> topLevel = topLevelOf(element);
  if (!topLevel) return std::nullopt;
  auto found = std::ranges::find_if(windows, [&](const Window& window) {
    const AtspiObject* mine = ATSPI_OBJECT(window.topLevel.get());
    const AtspiObject* theirs = ATSPI_OBJECT(topLevel.get());
    return window.topLevel == topLevel || g_strcmp0(mine->path, theirs->path) == 0;
  });
  return found != windows.end() ? found->placement : std::nullopt;
}

}  // namespace kelvo::platform
