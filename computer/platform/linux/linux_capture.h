#pragma once
// The screen-capture service of an X11 desktop. Its windows are the viewable
// top-level client windows, topmost first, each with the frame the user sees
// (window-manager decorations included) and the app that owns it; normal and
// dialog windows are the ordinary layer, docks, panels, desktops and
// notifications are not. Its displays are the X monitors. Pictures are taken
// at once (one pixel per point: X11 desktops that scale do so in the apps);
// a display picture paints the windows of the apps it must leave out, where
// they show, in a flat grey.
// Thread contract: every method may be called from any thread.

#include "computer/platform/linux/x_display.h"
#include "computer/platform/linux/x_pictures.h"
#include "computer/platform/screen_capture_kit.h"

namespace kelvo::platform {

class LinuxCapture final : public ScreenCaptureKit {
 public:
  // `pictures` may be null (no XComposite): then every picture fails.
  LinuxCapture(XDisplay& display, XPictures* pictures) : display_(display), pictures_(pictures) {}

  void getShareableContent(
      std::function<void(std::optional<ShareableContent>, std::optional<std::string>)> completion) override;
  ContentFilter filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>& excluding) override;
  ContentFilter filterForWindow(const SCWindow& window) override;
  Cancel captureImage(const ContentFilter& filter, int width, int height,
                      std::function<void(std::optional<Image>, std::optional<std::string>)> completion) override;

 private:
  std::optional<Image> displayPicture(const ContentFilter& filter);

  XDisplay& display_;
  XPictures* pictures_;
};

}  // namespace kelvo::platform
