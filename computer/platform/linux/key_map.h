#pragma once
// The helper's keys on a Linux desktop: its key codes and characters as keysyms, and what an
// allowed combination does here. "cmd" is the platform's command key, which is
// Control on Linux (cmd+c copies, cmd+v pastes, cmd+z undoes, cmd+a selects
// all), except in moving the caret, where the Linux keys that do the same are
// used: cmd+left/right go to the line's start and end (Home, End), cmd+up/down
// to the text's start and end (ctrl+Home, ctrl+End), and alt with an arrow
// moves by word or paragraph (ctrl+arrow). Shift is kept. docs/linux-desktop.md
// has the table.
// Thread contract: pure functions.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::platform {

using KeySymbol = unsigned long;

struct KeyStroke {
  KeySymbol key = 0;
  std::vector<KeySymbol> modifiers;  // held while the key goes down and up
};

// The keysym of one of the helper's key codes; nothing for codes it never sends.
std::optional<KeySymbol> keySymbol(std::uint16_t keyCode);
// The keysym that types the character.
KeySymbol characterSymbol(char32_t character);
// The stroke's keys in the order they go: its modifiers and then its key going
// down, its key and then its modifiers in reverse going up.
std::vector<KeySymbol> strokeOrder(const KeyStroke& keys, bool down);
// What the key with these modifier flags does on Linux.
std::optional<KeyStroke> linuxStroke(std::uint16_t keyCode, std::uint64_t flags);

}  // namespace kelvo::platform
