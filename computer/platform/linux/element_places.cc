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

// The shown window of the app that is this top-level: the one of its title, else the one of its size.
const ClientWindow* shownAs(AtspiAccessible* topLevel, const Rect& reported, const std::vector<ClientWindow>& windows) {
  std::optional<std::string> name = nameOf(topLevel);
  auto titled = std::ranges::find_if(windows, [&](const ClientWindow& window) { return name && window.title == name; });
  if (titled != windows.end()) return &*titled;
  auto sized = std::ranges::find_if(windows, [&](const ClientWindow& window) {
    double wider = window.content.width - reported.width, taller = window.content.height - reported.height;
    return wider >= 0 && wider <= mostShadow && taller >= 0 && taller <= mostShadow;
  });
  return sized != windows.end() ? &*sized : nullptr;
}

}  // namespace

bool windowRelative(const TopLevelExtents& reported) { return reported.asScreen == reported.asWindow; }

Rect drawnFrame(const Rect& content, const std::optional<Insets>& shadow, const Size& reported) {
  // An app that reports its whole surface (GTK 3 on Wayland counts its shadows in) places its elements from there.
  if (reported.width == content.width && reported.height == content.height) return content;
  if (shadow) {
    return {content.x + shadow->left, content.y + shadow->top, content.width - shadow->left - shadow->right,
            content.height - shadow->top - shadow->bottom};
  }
  double left = std::max(0.0, std::floor((content.width - reported.width) / 2));
  double top = std::max(0.0, std::floor((content.height - reported.height) / 2));
  return {content.x + left, content.y + top, reported.width, reported.height};
}

Point shiftOnScreen(const TopLevelExtents& reported, const Rect& drawnFrame) {
  if (!windowRelative(reported)) return {};
  return {drawnFrame.x - reported.asScreen.x, drawnFrame.y - reported.asScreen.y};
}

std::vector<ElementPlaces::Window>& ElementPlaces::windowsOf(AtspiAccessible* element, std::int32_t pid) {
  AtspiApplication* app = ATSPI_OBJECT(element)->app;
  if (auto found = known_.find(app); found != known_.end()) return found->second;
  std::vector<Window>& windows = known_[app];
  if (app == nullptr || app->root == nullptr) return windows;
  std::vector<ClientWindow> shown;
  bool shownRead = false;
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(app->root, &error);
  g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(app->root, i, &error);
    g_clear_error(&error);
    if (child == nullptr) continue;
    Window window{held(child), Point{}};
    std::optional<Rect> asScreen = extentsAs(child, ATSPI_COORD_TYPE_SCREEN);
    std::optional<Rect> asWindow = extentsAs(child, ATSPI_COORD_TYPE_WINDOW);
    if (asScreen && asWindow && windowRelative({*asScreen, *asWindow})) {
      if (!shownRead) {
        for (ClientWindow& candidate : display_.clients()) {
          if (candidate.pid == pid && candidate.viewable) shown.push_back(std::move(candidate));
        }
        shownRead = true;
      }
      const ClientWindow* match = shownAs(child, *asScreen, shown);
      window.shift = match ? std::optional(shiftOnScreen({*asScreen, *asWindow},
                                                         drawnFrame(match->content, match->shadow,
                                                                    {asScreen->width, asScreen->height})))
                           : std::nullopt;
      if (match) window.shown = match->frame;
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

std::optional<Rect> ElementPlaces::shownFrame(AtspiAccessible* element, std::int32_t pid) {
  for (const Window& window : windowsOf(element, pid)) {
    if (g_strcmp0(ATSPI_OBJECT(window.topLevel.get())->path, ATSPI_OBJECT(element)->path) == 0) return window.shown;
  }
  return std::nullopt;
}

std::optional<Point> ElementPlaces::shift(AtspiAccessible* element, std::int32_t pid) {
  const std::vector<Window>& windows = windowsOf(element, pid);
  if (windows.empty()) return Point{};
  bool allAlike = std::ranges::all_of(windows, [&](const Window& window) { return window.shift == windows[0].shift; });
  if (allAlike) return windows[0].shift;
  std::shared_ptr<AtspiAccessible> topLevel = topLevelOf(element);
  if (!topLevel) return std::nullopt;
  auto found = std::ranges::find_if(windows, [&](const Window& window) {
    const AtspiObject* mine = ATSPI_OBJECT(window.topLevel.get());
    const AtspiObject* theirs = ATSPI_OBJECT(topLevel.get());
    return window.topLevel == topLevel || g_strcmp0(mine->path, theirs->path) == 0;
  });
  return found != windows.end() ? found->shift : std::nullopt;
}

}  // namespace kelvo::platform
