/*
 * Translates the helper's key codes, modifier flags and characters into X keysyms. A key press
 * goes through `linuxStroke`, which looks the code up in the table and rewrites the caret-moving
 * combinations; `strokeOrder` then lays the stroke out as a sequence of keys. Characters to type
 * need no table.
 */
#include "computer/platform/linux/key_map.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

#include "computer/platform/core_graphics.h"

namespace kelvo::platform {
namespace {

// Codes are unique but symbols are not: 55 and 59 both give the left Control, 54 and 62 the right
// one.
constexpr std::array<std::pair<std::uint16_t, KeySymbol>, 36> symbols = {{
    {0, XK_a},          {1, XK_s},        {3, XK_f},        {6, XK_z},         {7, XK_x},         {8, XK_c},
    {9, XK_v},          {11, XK_b},       {12, XK_q},       {13, XK_w},        {16, XK_y},        {34, XK_i},
    {32, XK_u},         {45, XK_n},       {36, XK_Return},  {48, XK_Tab},      {49, XK_space},    {51, XK_BackSpace},
    {53, XK_Escape},    {117, XK_Delete}, {115, XK_Home},   {119, XK_End},     {116, XK_Prior},   {121, XK_Next},
    {123, XK_Left},     {124, XK_Right},  {125, XK_Down},   {126, XK_Up},      {55, XK_Control_L}, {56, XK_Shift_L},
    {58, XK_Alt_L},     {59, XK_Control_L}, {54, XK_Control_R}, {60, XK_Shift_R}, {61, XK_Alt_R}, {62, XK_Control_R},
}};

bool arrow(KeySymbol key) { return key == XK_Left || key == XK_Right || key == XK_Up || key == XK_Down; }

}  // namespace

std::optional<KeySymbol> keySymbol(std::uint16_t keyCode) {
  auto found = std::find_if(symbols.begin(), symbols.end(), [&](const auto& entry) { return entry.first == keyCode; });
  if (found == symbols.end()) return std::nullopt;
  return found->second;
}

KeySymbol characterSymbol(char32_t character) {
  if (character == U'\n' || character == U'\r') return XK_Return;
  if (character == U'\t') return XK_Tab;
  if (character >= 0x20 && character < 0x7F) return character;     // ASCII keysyms are the characters
  if (character >= 0xA0 && character <= 0xFF) return character;    // so are Latin-1's
  // The euro sign, U+20AC, becomes 0x010020AC.
  return 0x01000000 | character;                                    // every other character's Unicode keysym
}

// Control and Shift with c go down as Control, Shift, c and come up as c, Shift, Control.
std::vector<KeySymbol> strokeOrder(const KeyStroke& keys, bool down) {
  std::vector<KeySymbol> order = keys.modifiers;
  order.push_back(keys.key);
  if (!down) std::ranges::reverse(order);
  return order;
}

std::optional<KeyStroke> linuxStroke(std::uint16_t keyCode, std::uint64_t flags) {
  std::optional<KeySymbol> key = keySymbol(keyCode);
  if (!key) return std::nullopt;
  KeyStroke stroke{*key, {}};
  if (flags & flagShift) stroke.modifiers.push_back(XK_Shift_L);
  bool command = flags & flagCommand, option = flags & flagAlternate;
  if (command && (*key == XK_Left || *key == XK_Right)) {
    stroke.key = *key == XK_Left ? XK_Home : XK_End;
    // Home and End alone stay within the line; with Control still held they would go to the ends
    // of the text.
    command = false;
  } else if (command && (*key == XK_Up || *key == XK_Down)) {
    // `command` stays set here, so Control is added below and cmd+up becomes ctrl+Home.
    stroke.key = *key == XK_Up ? XK_Home : XK_End;
  } else if (option && arrow(*key)) {
    // Alt is swapped for Control, so alt+left becomes ctrl+Left. With cmd held too, an earlier
    // branch is taken and Alt is kept.
    option = false;
    command = true;
  }
  // One test covers both flags, so cmd and ctrl together press Control once.
  if (command || (flags & flagControl)) stroke.modifiers.push_back(XK_Control_L);
  if (option) stroke.modifiers.push_back(XK_Alt_L);
  return stroke;
}

}  // namespace kelvo::platform
