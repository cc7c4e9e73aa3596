#pragma once
// Input through the compositor's remote-desktop service: one session for the
// helper's life, made on first use and again when the shell ends it (across a
// screen lock, for one), with a monitor stream for each monitor so that the
// pointer goes to absolute points. A new session loses its first events, so
// it is primed with a Shift tap and a motion to where the pointer already is,
// and its first motion is sent again until the pointer is there (a monitor
// stream of many pixels takes a while to start).
// Keys go as keysyms, which the compositor types only when the current layout
// has them. Only keys and buttons this session pressed are let go of.
// Thread contract: every method may be called from any thread; one lock
// serialises the session.

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "computer/platform/linux/gnome/keyboard_layout.h"
#include "computer/platform/linux/synthetic_input.h"

namespace kelvo::platform {

class RemoteInput final : public SyntheticInput {
 public:
  RemoteInput() = default;
  ~RemoteInput();
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;

  void movePointer(Point to) override;
  void button(unsigned int number, bool down) override;
  void stroke(const KeyStroke& keys, bool down) override;
  void type(const std::u32string& text) override;
  bool canType(const std::u32string& text) override;
  std::optional<Point> pointer() override;
  // Wayland shows no client another's grab: the shell's own password prompts
  // are what is told, from where its keyboard focus is.
  std::optional<bool> keyboardGrabbed() override;
  bool grabsVisible() const override { return false; }

 private:
  struct Stream {
    Rect monitor;               // in the screen's layout units
    double pixelsPerPoint = 1;  // the stream's pixels per layout unit
    std::string path;
    GVariant* motion(Point to) const;
  };
  struct Session {
    std::string path;
    std::vector<Stream> streams;
    // The motion to that point on the stream of the monitor holding it; null when none holds it.
    GVariant* motion(Point to) const;
  };
  // One event's parameters for the session; null when it cannot take the event.
  using Parameters = std::function<GVariant*(const Session& session)>;

  // A started session with a stream on every monitor, or nothing.
  static std::optional<Session> start();
  // Sends the event, making the session first, and once more in a new session
  // when the shell has ended the old one. Callers hold `lock_`.
  bool notify(const char* method, const Parameters& parameters);
  void key(KeySymbol symbol, bool down);  // callers hold `lock_`
  void prime();                           // callers hold `lock_`
  void awaitPointer(Point to);            // callers hold `lock_`
  bool inLayout(const std::u32string& text);  // callers hold `lock_`

  std::optional<Session> session_;
  bool pointerPlaced_ = false;  // whether a motion of this session has reached the pointer
  std::set<KeySymbol> keysDown_;
  std::set<unsigned int> buttonsDown_;
  KeyboardLayout layout_;
  std::mutex lock_;
};

}  // namespace kelvo::platform
