#pragma once
// The screen-capture service: which windows, displays and apps are on screen,
// and pictures of a window or a display. Both answer through a completion,
// once; the service may take its time, or never answer.
// Thread contract: every method may be called from any thread; completions
// run on threads of the service.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/geometry.h"
#include "computer/platform/picture_memory.h"

namespace kelvo::platform {

struct SCApplication {
  std::int32_t processID = 0;
  std::optional<std::string> bundleIdentifier;
  std::string applicationName;
};

struct SCWindow {
  std::uint64_t windowID = 0;
  bool isOnScreen = true;
  int windowLayer = 0;
  Rect frame;  // in the helper's screen space: origin at the primary display's top-left, y downwards
  std::optional<SCApplication> owningApplication;
  std::optional<std::string> title;
};

struct SCDisplay {
  std::uint32_t displayID = 0;
  int width = 0;
  int height = 0;
  Rect frame;
};

struct ShareableContent {
  std::vector<SCWindow> windows;
  std::vector<SCDisplay> displays;
  std::vector<SCApplication> applications;
};

// What a picture shows: one window alone, or a display without some apps' windows.
struct ContentFilter {
  std::optional<SCWindow> window;
  std::optional<SCDisplay> display;
  std::vector<SCApplication> excludedApplications;
  float pointPixelScale = 1;  // pixels per point
  Rect contentRect;           // the pictured area, in points
};

// A picture: 8-bit red, green, blue and an ignored fourth byte per pixel, rows without padding.
struct Image {
  int width = 0;
  int height = 0;
  Pixels pixels;
};

// Cancels a picture that is still being taken; its completion is then never called.
using Cancel = std::function<void()>;

class ScreenCaptureKit {
 public:
  virtual ~ScreenCaptureKit() = default;
  // On-screen windows only, desktop windows left out. Exactly one of the two arguments is set.
  virtual void getShareableContent(
      std::function<void(std::optional<ShareableContent> content, std::optional<std::string> error)> completion) = 0;
  virtual ContentFilter filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>& excluding) = 0;
  virtual ContentFilter filterForWindow(const SCWindow& window) = 0;
  // A picture of `width` × `height` pixels, without the mouse pointer.
  virtual Cancel captureImage(
      const ContentFilter& filter, int width, int height,
      std::function<void(std::optional<Image> image, std::optional<std::string> error)> completion) = 0;
};

}  // namespace kelvo::platform
