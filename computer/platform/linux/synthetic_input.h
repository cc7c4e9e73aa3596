#pragma once
// Input the helper posts as if from the user's keyboard and mouse: it goes
// wherever the pointer or the keyboard focus is, as the user's does.
// Thread contract: every method may be called from any thread.

#include <optional>
#include <string>

#include "computer/platform/geometry.h"
#include "computer/platform/linux/key_map.h"

namespace kelvo::platform {

class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;

  virtual void movePointer(Point to) = 0;
  // Button 1 is the left, 3 the right; 4 to 7 scroll up, down, left and right.
  virtual void button(unsigned int number, bool down) = 0;
  virtual void stroke(const KeyStroke& keys, bool down) = 0;
  // Types each character of the text, as keys down and up.
  virtual void type(const std::u32string& text) = 0;
  // Whether `type` can type every character of the text; when it cannot, it types none.
  virtual bool canType(const std::u32string& text) = 0;
  virtual std::optional<Point> pointer() = 0;
  // Whether another client holds the keyboard grabbed (password prompts,
  // screen lockers); nothing when that cannot be told.
  virtual std::optional<bool> keyboardGrabbed() = 0;
  // Whether every client's keyboard grab can be seen here, so that a password
  // prompt is told even where no password field shows.
  virtual bool grabsVisible() const = 0;
};

}  // namespace kelvo::platform
