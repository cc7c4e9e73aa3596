#pragma once
// Synthetic input through the X server's XTest extension, on a connection of
// its own. XTest input goes wherever the pointer or the keyboard focus is, as
// the user's does, and resets the server's idle time like theirs. Characters
// missing from the keyboard map are typed through spare key codes, each lent
// to one character for as long as it can be and emptied again when the helper ends.
// Thread contract: every method may be called from any thread; one lock
// serialises the connection.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform/geometry.h"
#include "computer/platform/linux/key_map.h"
#include "computer/platform/linux/synthetic_input.h"

typedef struct _XDisplay Display;
typedef unsigned char KeyCode;

namespace kelvo::platform {

class XInput final : public SyntheticInput {
 public:
  // Null when the display cannot be opened or has no XTest.
  static std::unique_ptr<XInput> open();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  void movePointer(Point to) override;
  void button(unsigned int number, bool down) override;
  void stroke(const KeyStroke& keys, bool down) override;
  void type(const std::u32string& text) override;
  // Characters the keymap lacks are typed through borrowed key codes.
  bool canType(const std::u32string&) override { return true; }
  std::optional<Point> pointer() override;
  std::optional<bool> keyboardGrabbed() override;
  bool grabsVisible() const override { return true; }

 private:
  explicit XInput(Display* display) : display_(display) {}
  void key(KeySymbol symbol, bool down);  // callers hold `lock_`
  bool buttonDown(unsigned int number);   // callers hold `lock_`
  // The keyboard's own code for the symbol, never one lent to a character; 0 when there is none.
  KeyCode keyboardCode(KeySymbol symbol);
  // A spare key code mapped to the symbol, taken back from a character of
  // another text when none is left; 0 when there is none. Callers hold `lock_`.
  KeyCode borrow(KeySymbol symbol, const std::u32string& text);

  struct Borrowed {
    KeySymbol symbol;
    KeyCode code;
  };
  Display* display_;
  std::vector<Borrowed> borrowed_;  // least recently used first
  std::mutex lock_;
};

}  // namespace kelvo::platform
