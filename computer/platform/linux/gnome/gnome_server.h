#pragma once
// GNOME on Wayland as the display server: the windows, their owners,
// stacking, focus, monitors and work area from the shell, through our
// extension; pictures from the compositor's screen-cast service; the idle
// time from its idle monitor, input through its remote-desktop service.
// Thread contract: every method may be called from any thread.

#include <memory>

#include "computer/platform/linux/display_server.h"
#include "computer/platform/linux/gnome/remote_input.h"
#include "computer/platform/linux/gnome/screen_cast.h"
#include "computer/platform/linux/gnome/shell_windows.h"

namespace kelvo::platform {

class GnomeServer final : public DisplayServer {
 public:
  // Null unless this is a Wayland session whose compositor offers its
  // screen-cast and remote-desktop services on the session bus.
  static std::unique_ptr<GnomeServer> open();

  std::optional<std::string> unavailable() override;
  std::vector<ClientWindow> clients() override;
  std::vector<ClientWindow> layout() override { return clients(); }
  std::optional<ClientWindow> activeClient() override;
  bool activate(WindowId window) override;
  std::vector<Monitor> monitors() override;
  std::optional<Rect> workArea() override;
  std::optional<bool> lockScreenShown() override { return shellLocked(); }
  std::optional<double> idleMilliseconds() override;
  std::optional<Image> windowPicture(WindowId window) override;
  std::optional<Image> areaPicture(const Rect& area) override;
  SyntheticInput* input() override { return &input_; }

 private:
  GnomeServer() = default;

  ScreenCast cast_;
  RemoteInput input_;
};

}  // namespace kelvo::platform
