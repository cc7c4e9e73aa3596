/*
 * Turns pointer, button and key events into D-Bus calls on one Mutter remote-desktop session tied
 * to a screen-cast session. Awaited events go through `notify`, which makes the session when there
 * is none and retries once in a new one, forgetting what the old one held down. The text between
 * the first and last key goes straight to the session without an answer, so it relies on the first
 * key having proved the session alive. Methods that touch the session or the layout run under one
 * lock, held for a whole stroke or text so that other threads' events cannot fall in between.
 */
#include "computer/platform/linux/gnome/remote_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "computer/platform/linux/gnome/monitor_connectors.h"
#include "computer/platform/linux/gnome/session_calls.h"
#include "computer/platform/linux/gnome/shell_windows.h"

namespace kelvo::platform {
namespace {

constexpr const char* remote = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* remoteSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* cast = "org.gnome.Mutter.ScreenCast";
constexpr const char* castSession = "org.gnome.Mutter.ScreenCast.Session";

// Linux's button codes, and the wheel's axes.
constexpr std::uint32_t leftButton = 0x110, rightButton = 0x111, middleButton = 0x112;
constexpr std::uint32_t verticalAxis = 0, horizontalAxis = 1;
constexpr KeySymbol shiftKey = 0xffe1;
// How long a new session's first motion is sent again until the pointer is there: a second.
constexpr int pointerArrivalTries = 20;
constexpr auto pointerArrivalPause = std::chrono::milliseconds(50);

// The property comes as a string inside a variant inside the reply's tuple, so it is unwrapped
// twice. The type is checked first because g_variant_get_string requires a string.
std::optional<std::string> sessionId(const std::string& session) {
  Variant reply = callSession(remote, session.c_str(), "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", remoteSession, "SessionId"), "(v)");
  if (!reply) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  Variant value(inner);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return g_variant_get_string(value.get(), nullptr);
}

// Returns a floating dictionary, empty without a key, which the "@a{sv}" of the enclosing
// g_variant_new takes over.
GVariant* options(const char* key = nullptr, const std::string& value = {}) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (key) g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value.c_str()));
  return g_variant_builder_end(&builder);
}

// The result is ignored: the session may already have ended, and then there is nothing left to
// stop.
void stop(const std::string& session) { callSession(remote, session.c_str(), remoteSession, "Stop", nullptr, "()"); }

// X buttons 4 to 7 are the wheel, one step up, down, left or right.
std::optional<std::pair<std::uint32_t, std::int32_t>> wheelStep(unsigned int number) {
  switch (number) {
    case 4: return std::pair{verticalAxis, -1};
    case 5: return std::pair{verticalAxis, 1};
    case 6: return std::pair{horizontalAxis, -1};
    case 7: return std::pair{horizontalAxis, 1};
    default: return std::nullopt;
  }
}

// X counts middle as 2 and right as 3, while Linux's codes put right before middle: 3 gives 0x111
// and 2 gives 0x112.
std::uint32_t buttonCode(unsigned int number) {
  return number == 3 ? rightButton : number == 2 ? middleButton : leftButton;
}

}  // namespace

// The order matters: the remote session's id ties the screen cast to it, and the streams are added
// before Start. A monitor that cannot be matched or recorded is left out, and the session goes on
// with the others.
std::optional<RemoteInput::Session> RemoteInput::start() {
  std::optional<ShellState> shell = shellState();
  if (!shell) return std::nullopt;
  Variant made = callSession(remote, "/org/gnome/Mutter/RemoteDesktop", remote, "CreateSession", nullptr, "(o)");
  if (!made) return std::nullopt;
  Session session{objectPath(made), {}};
  std::optional<std::string> id = sessionId(session.path);
  Variant casting = id ? callSession(cast, "/org/gnome/Mutter/ScreenCast", cast, "CreateSession",
                                     g_variant_new("(@a{sv})", options("remote-desktop-session-id", *id)), "(o)")
                       : nullptr;
  for (const Monitor& monitor : casting ? shell->monitors : std::vector<Monitor>()) {
    std::optional<StreamedMonitor> streamed = monitorAt(monitor.frame.x, monitor.frame.y);
    Variant stream = streamed ? callSession(cast, objectPath(casting).c_str(), castSession, "RecordMonitor",
                                            g_variant_new("(s@a{sv})", streamed->connector.c_str(), options()), "(o)")
                              : nullptr;
    if (stream) session.streams.push_back({monitor.frame, streamed->pixelsPerPoint, objectPath(stream)});
  }
  // Every earlier failure ends here too: without an id or a cast the loop runs over no monitors,
  // so `streams` is empty. The session already made is stopped rather than left open in the
  // compositor.
  if (session.streams.empty() || !callSession(remote, session.path.c_str(), remoteSession, "Start", nullptr, "()")) {
    stop(session.path);
    return std::nullopt;
  }
  return session;
}

RemoteInput::~RemoteInput() {
  if (session_) stop(session_->path);
}

bool RemoteInput::notify(const char* method, const Parameters& parameters) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!session_) {
      session_ = start();
      if (!session_) return false;
      keysDown_.clear();  // a new session has pressed nothing
      buttonsDown_.clear();
      pointerPlaced_ = false;
      prime();
    }
    // Built anew on each attempt, because a motion names a stream path that belongs to one
    // session. A null result is handled like a refused call, since a new session may have streams
    // for changed monitors.
    GVariant* built = parameters(*session_);
    if (built && callSession(remote, session_->path.c_str(), remoteSession, method, built, "()")) return true;
    stop(session_->path);  // ended by the shell, or made for monitors that changed since
    session_.reset();
  }
  return false;
}

// Calls the session directly, not through `notify`, which is itself the caller. The results are
// ignored, as these events are expected to be lost. `front()` relies on `start` never returning a
// session without streams.
void RemoteInput::prime() {
  for (bool down : {true, false}) {
    callSession(remote, session_->path.c_str(), remoteSession, "NotifyKeyboardKeysym",
                g_variant_new("(ub)", static_cast<std::uint32_t>(shiftKey), down), "()");
  }
  std::optional<ShellState> shell = shellState();
  if (shell && shell->pointer) {
    const Stream& first = session_->streams.front();
    callSession(remote, session_->path.c_str(), remoteSession, "NotifyPointerMotionAbsolute",
                first.motion(*shell->pointer), "()");
  }
}

// A point of the screen in the stream's pixels of its monitor.
GVariant* RemoteInput::Stream::motion(Point to) const {
  // For a monitor at x 1920 with 1.5 pixels per unit, the screen's x 2020 becomes (2020 - 1920) *
  // 1.5 = 150 in the stream.
  return g_variant_new("(sdd)", path.c_str(), (to.x - monitor.x) * pixelsPerPoint, (to.y - monitor.y) * pixelsPerPoint);
}

GVariant* RemoteInput::Session::motion(Point to) const {
  auto on = std::ranges::find_if(streams, [&](const Stream& stream) { return stream.monitor.contains(to.x, to.y); });
  return on != streams.end() ? on->motion(to) : nullptr;
}

void RemoteInput::movePointer(Point to) {
  std::lock_guard guard(lock_);
  auto motion = [&](const Session& session) { return session.motion(to); };
  if (notify("NotifyPointerMotionAbsolute", motion) && !pointerPlaced_) awaitPointer(to);
}

// Compares within one unit, as scaling can leave the pointer a fraction away. When the tries run
// out `pointerPlaced_` stays false, so the next move waits again. The lock is held throughout,
// which keeps a click from another thread from landing before the pointer arrives.
void RemoteInput::awaitPointer(Point to) {
  for (int attempt = 0; attempt < pointerArrivalTries; ++attempt) {
    std::optional<ShellState> shell = shellState();
    if (shell && shell->pointer && std::abs(shell->pointer->x - to.x) < 1 && std::abs(shell->pointer->y - to.y) < 1) {
      pointerPlaced_ = true;
      return;
    }
    std::this_thread::sleep_for(pointerArrivalPause);
    GVariant* motion = session_->motion(to);
    if (motion == nullptr) return;
    callSession(remote, session_->path.c_str(), remoteSession, "NotifyPointerMotionAbsolute", motion, "()");
  }
}

void RemoteInput::button(unsigned int number, bool down) {
  std::lock_guard guard(lock_);
  if (std::optional<std::pair<std::uint32_t, std::int32_t>> step = wheelStep(number)) {
    // A wheel step is complete on the press, so the release sends nothing and one click scrolls
    // once.
    if (down) {
      notify("NotifyPointerAxisDiscrete", [&](const Session&) { return g_variant_new("(ui)", step->first, step->second); });
    }
    return;
  }
  if (!down && !buttonsDown_.contains(number)) return;  // only what this session pressed is let go of
  // The set changes only after `notify` succeeds, because `notify` empties it when it makes a new
  // session; a press noted earlier would be lost.
  if (notify("NotifyPointerButton", [&](const Session&) { return g_variant_new("(ib)", buttonCode(number), down); })) {
    if (down) {
      buttonsDown_.insert(number);
    } else {
      buttonsDown_.erase(number);
    }
  }
}

// Tells its caller nothing directly: `keysDown_` holds the symbol after a press only if the
// compositor accepted it, which `type` uses as its check.
void RemoteInput::key(KeySymbol symbol, bool down) {
  if (!down && !keysDown_.contains(symbol)) return;
  auto keysym = static_cast<std::uint32_t>(symbol);
  if (!notify("NotifyKeyboardKeysym", [&](const Session&) { return g_variant_new("(ub)", keysym, down); })) return;
  if (down) {
    keysDown_.insert(symbol);
  } else {
    keysDown_.erase(symbol);
  }
}

void RemoteInput::stroke(const KeyStroke& keys, bool down) {
  std::lock_guard guard(lock_);
  for (KeySymbol symbol : strokeOrder(keys, down)) key(symbol, down);
}

// Empty text passes, while an unreadable keymap gives an empty set and refuses all other text.
bool RemoteInput::inLayout(const std::u32string& text) {
  const std::set<KeySymbol>& layout = layout_.symbols();
  return std::ranges::all_of(text, [&](char32_t character) { return layout.contains(characterSymbol(character)); });
}

bool RemoteInput::canType(const std::u32string& text) {
  // `layout_` is not thread-safe, so even this question takes the lock.
  std::lock_guard guard(lock_);
  return inLayout(text);
}

// Callers first ask `canType`: the compositor drops a keysym its layout lacks
// and reports success, so such text is not begun at all. The first key is
// awaited, which makes the session again where the shell has ended it; the
// rest go without waiting for each answer, and the last is awaited again, so
// that the text has arrived when this returns.
void RemoteInput::type(const std::u32string& text) {
  std::lock_guard guard(lock_);
  // A lock screen or a prompt of the shell's that has come up gets none of it.
  if (text.empty() || !inLayout(text) || shellKeyboard() != ShellKeyboard::window) return;
  // "ab" becomes four events: a down, a up, b down, b up. The first and fourth are awaited and the
  // two between are only sent; a single character has none between.
  std::vector<std::pair<KeySymbol, bool>> presses;
  for (char32_t character : text) {
    presses.emplace_back(characterSymbol(character), true);
    presses.emplace_back(characterSymbol(character), false);
  }
  key(presses.front().first, true);
  // The first press failed even in a new session, and `session_` is then empty, so the loop below
  // must not run.
  if (!keysDown_.contains(presses.front().first)) return;
  for (std::size_t index = 1; index + 1 < presses.size(); ++index) {
    auto [symbol, down] = presses[index];
    sendSession(remote, session_->path.c_str(), remoteSession, "NotifyKeyboardKeysym",
                g_variant_new("(ub)", static_cast<std::uint32_t>(symbol), down));
  }
  // Without this `key` would take the last symbol for one never pressed and return without sending
  // its release, leaving the key down.
  keysDown_.insert(presses.back().first);  // pressed by the last one sent
  key(presses.back().first, false);
}

// Takes no lock, since it asks the shell and touches none of the session's state. Nothing is
// returned both when the shell does not answer and when it gives no pointer.
std::optional<Point> RemoteInput::pointer() {
  std::optional<ShellState> shell = shellState();
  return shell ? shell->pointer : std::nullopt;
}

std::optional<bool> RemoteInput::keyboardGrabbed() {
  std::optional<ShellKeyboard> holder = shellKeyboard();
  if (!holder) return std::nullopt;
  // Any holder other than a password prompt counts as not grabbed; a shell that gives no answer is
  // reported above as unknown, not as false.
  return *holder == ShellKeyboard::password;
}

}  // namespace kelvo::platform
