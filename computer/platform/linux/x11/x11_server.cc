#include "computer/platform/linux/x11/x11_server.h"

#include "computer/platform/linux/wayland_session.h"

namespace kelvo::platform {
namespace {

// Through XWayland the X server sees only the apps that run on it, not the session's own.
constexpr const char* throughXWayland =
    "this is a Wayland session: the screen's windows and pictures cannot be read through X11";

}  // namespace

std::unique_ptr<X11Server> X11Server::open() {
  std::unique_ptr<XDisplay> display = XDisplay::open();
  if (!display) return nullptr;
  return std::unique_ptr<X11Server>(new X11Server(std::move(display)));
}

std::optional<std::string> X11Server::unavailable() {
  if (waylandSession()) return throughXWayland;
  return std::nullopt;
}

std::optional<Image> X11Server::windowPicture(WindowId window) {
  return pictures_ ? pictures_->window(window) : std::nullopt;
}

std::optional<Image> X11Server::areaPicture(const Rect& area) {
  return pictures_ ? pictures_->area(area) : std::nullopt;
}

}  // namespace kelvo::platform
