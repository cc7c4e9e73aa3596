#pragma once
// An X11 desktop as the display server: the X server and its window manager
// for windows, monitors and the idle time (XDisplay), XComposite for pictures
// (XPictures) and XTest for input (XInput), each on a connection of its own.
// Thread contract: every method may be called from any thread.

#include <memory>

#include "computer/platform/linux/display_server.h"
#include "computer/platform/linux/x11/x_display.h"
#include "computer/platform/linux/x11/x_input.h"
#include "computer/platform/linux/x11/x_pictures.h"

namespace kelvo::platform {

class X11Server final : public DisplayServer {
 public:
  // Null when the X display in DISPLAY cannot be opened.
  static std::unique_ptr<X11Server> open();

  std::optional<std::string> unavailable() override;
  std::vector<ClientWindow> clients() override { return display_->clients(); }
  std::vector<ClientWindow> layout() override { return display_->layout(); }
  std::optional<ClientWindow> activeClient() override { return display_->activeClient(); }
  bool activate(WindowId window) override { return display_->activate(window); }
  std::vector<Monitor> monitors() override { return display_->monitors(); }
  std::optional<Rect> workArea() override { return display_->workArea(); }
  // X11 screen lockers are clients like any other: the lock is told by logind or the screen saver service.
  std::optional<bool> lockScreenShown() override { return std::nullopt; }
  std::optional<double> idleMilliseconds() override { return display_->idleMilliseconds(); }
  std::optional<Image> windowPicture(WindowId window) override;
  std::optional<Image> areaPicture(const Rect& area) override;
  SyntheticInput* input() override { return input_.get(); }

 private:
  explicit X11Server(std::unique_ptr<XDisplay> display)
      : display_(std::move(display)), input_(XInput::open()), pictures_(XPictures::open()) {}

  std::unique_ptr<XDisplay> display_;
  std::unique_ptr<XInput> input_;        // null without XTest
  std::unique_ptr<XPictures> pictures_;  // null without XComposite
};

}  // namespace kelvo::platform
