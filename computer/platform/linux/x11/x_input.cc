#include "computer/platform/linux/x11/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace kelvo::platform {
namespace {

// How long clients get to take a changed keyboard map before keys typed with it arrive.
constexpr auto mappingSettle = std::chrono::milliseconds(60);

// Key codes that the keyboard map leaves empty, which typing may borrow.
std::vector<KeyCode> spareCodes(Display* display) {
  int lowest = 0, highest = 0, perCode = 0;
  XDisplayKeycodes(display, &lowest, &highest);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lowest), highest - lowest + 1, &perCode);
  std::vector<KeyCode> spare;
  for (int code = lowest; map && code <= highest; ++code) {
    bool empty = true;
    for (int level = 0; level < perCode; ++level) empty = empty && map[(code - lowest) * perCode + level] == NoSymbol;
    if (empty) spare.push_back(static_cast<KeyCode>(code));
  }
  if (map) XFree(map);
  return spare;
}

void mapCode(Display* display, KeyCode code, KeySymbol symbol) {
  KeySym both[2] = {symbol, symbol};
  XChangeKeyboardMapping(display, code, 2, both, 1);
}

}  // namespace

std::unique_ptr<XInput> XInput::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::unique_ptr<XInput>(new XInput(display));
}

XInput::~XInput() {
  for (const Borrowed& lent : borrowed_) mapCode(display_, lent.code, NoSymbol);
  XCloseDisplay(display_);
}

void XInput::movePointer(Point to) {
  std::lock_guard guard(lock_);
  XTestFakeMotionEvent(display_, -1, static_cast<int>(to.x), static_cast<int>(to.y), CurrentTime);
  XFlush(display_);
}

void XInput::button(unsigned int number, bool down) {
  std::lock_guard guard(lock_);
  if (!down && !buttonDown(number)) return;
  XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
  XFlush(display_);
}

bool XInput::buttonDown(unsigned int number) {
  Window root = 0, child = 0;
  int x = 0, y = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX, &windowY, &mask);
  return number >= 1 && number <= 5 && (mask & (Button1Mask << (number - 1)));
}

void XInput::key(KeySymbol symbol, bool down) {
  KeyCode code = XKeysymToKeycode(display_, symbol);
  if (code == 0) return;
  if (!down) {  // a key that is not down is not let go of again
    char pressed[32] = {};
    XQueryKeymap(display_, pressed);
    if (!(pressed[code / 8] & (1 << (code % 8)))) return;
  }
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

void XInput::stroke(const KeyStroke& keys, bool down) {
  std::lock_guard guard(lock_);
  for (KeySymbol symbol : strokeOrder(keys, down)) key(symbol, down);
  XFlush(display_);
}

KeyCode XInput::keyboardCode(KeySymbol symbol) {
  KeyCode code = XKeysymToKeycode(display_, symbol);
  // Xlib may still hold a code of ours under the character it was lent to before.
  bool lent = std::ranges::find(borrowed_, code, &Borrowed::code) != borrowed_.end();
  return lent ? 0 : code;
}

KeyCode XInput::borrow(KeySymbol symbol, const std::u32string& text) {
  auto found = std::ranges::find(borrowed_, symbol, &Borrowed::symbol);
  if (found != borrowed_.end()) {
    std::rotate(found, found + 1, borrowed_.end());  // the most recently used goes last
    return borrowed_.back().code;
  }
  std::vector<KeyCode> spare = spareCodes(display_);
  KeyCode code = 0;
  if (!spare.empty()) {
    code = spare.front();
  } else {
    // Every spare code is lent: take back the one used longest ago that this text does not need.
    auto oldest = std::ranges::find_if(borrowed_, [&](const Borrowed& lent) {
      return std::ranges::none_of(text, [&](char32_t character) { return characterSymbol(character) == lent.symbol; });
    });
    if (oldest == borrowed_.end()) return 0;
    code = oldest->code;
    borrowed_.erase(oldest);
  }
  mapCode(display_, code, symbol);
  borrowed_.push_back({symbol, code});
  return code;
}

void XInput::type(const std::u32string& text) {
  std::lock_guard guard(lock_);
  // A code borrowed for a character keeps it for the helper's life, so that no
  // client that has not yet taken a changed map reads one character's key as
  // another's; new ones are given time to be taken before they are typed.
  std::map<KeySymbol, KeyCode> lent;
  bool mapped = false;
  for (char32_t character : text) {
    KeySymbol symbol = characterSymbol(character);
    if (lent.contains(symbol) || keyboardCode(symbol) != 0) continue;
    bool known = std::ranges::find(borrowed_, symbol, &Borrowed::symbol) != borrowed_.end();
    lent[symbol] = borrow(symbol, text);
    mapped = mapped || !known;
  }
  if (mapped) {
    XSync(display_, False);
    std::this_thread::sleep_for(mappingSettle);
  }
  KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  for (char32_t character : text) {
    KeySymbol symbol = characterSymbol(character);
    auto found = lent.find(symbol);
    KeyCode code = found != lent.end() ? found->second : keyboardCode(symbol);
    if (code == 0) continue;
    bool shifted = found == lent.end() && XkbKeycodeToKeysym(display_, code, 0, 0) != symbol &&
                   XkbKeycodeToKeysym(display_, code, 0, 1) == symbol;
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
  }
  XSync(display_, False);
}

std::optional<Point> XInput::pointer() {
  std::lock_guard guard(lock_);
  Window root = 0, child = 0;
  int x = 0, y = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX, &windowY, &mask)) {
    return std::nullopt;
  }
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

std::optional<bool> XInput::keyboardGrabbed() {
  std::lock_guard guard(lock_);
  int result = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) {
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return false;
  }
  if (result == AlreadyGrabbed || result == GrabFrozen) return true;
  return std::nullopt;
}

}  // namespace kelvo::platform
