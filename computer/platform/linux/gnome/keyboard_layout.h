#pragma once
// The keyboard layout of the Wayland session, read as any Wayland client
// reads it: the compositor sends its keymap to every keyboard, and again when
// the user switches layouts. The compositor types a keysym only when the
// current layout has it and drops any other without a word, so text is typed
// as keys only when every character is here.
// Thread contract: not thread-safe; its owner serialises calls.

#include <memory>
#include <set>

#include "computer/platform/linux/key_map.h"

namespace kelvo::platform {

class KeyboardLayout {
 public:
  KeyboardLayout();
  ~KeyboardLayout();
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  // The keysyms that every group of the current keymap has (the current group
  // is told only to the client in front); empty when the keymap cannot be read.
  const std::set<KeySymbol>& symbols();

  struct Connection;

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace kelvo::platform
