#pragma once
// The screen-capture service of a Linux desktop. Its windows are the viewable
// top-level client windows, topmost first, each with the frame the user sees
// (decorations included) and the app that owns it; normal and
// dialog windows are the ordinary layer, docks, panels, desktops and
// notifications are not. Its displays are the monitors. Pictures are taken
// at once (one pixel per point: X11 desktops that scale do so in the apps);
// a display picture paints the windows of the apps it must leave out, where
// they show, in a flat grey.
// Thread contract: every method may be called from any thread.

#include "computer/platform/linux/display_server.h"
#include "computer/platform/screen_capture_kit.h"

namespace kelvo::platform {

class LinuxCapture final : public ScreenCaptureKit {
 public:
  explicit LinuxCapture(DisplayServer& display) : display_(display) {}

  void getShareableContent(
      std::function<void(std::optional<ShareableContent>, std::optional<std::string>)> completion) override;
  ContentFilter filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>& excluding) override;
  ContentFilter filterForWindow(const SCWindow& window) override;
  Cancel captureImage(const ContentFilter& filter, int width, int height,
                      std::function<void(std::optional<Image>, std::optional<std::string>)> completion) override;

 private:
  std::optional<Image> displayPicture(const ContentFilter& filter);

  DisplayServer& display_;
};

}  // namespace kelvo::platform
