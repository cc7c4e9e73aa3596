/*
 * Tells which keysyms the user's keyboard can produce in every one of its layouts, learnt over a
 * Wayland connection of its own. Connecting sets off a chain of events: the registry announces the
 * seat, the seat its keyboard, and the keyboard sends the keymap. takeKeymap compiles that and
 * stores the symbols common to all groups. The handlers run only inside the round trips made by
 * connect() and symbols(), on the calling thread. Each later call to symbols() makes one more
 * round trip to pick up a changed keymap.
 */
#include "computer/platform/linux/gnome/keyboard_layout.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace kelvo::platform {
namespace {

// Every keysym of every key in one group (layout) of the keymap.
std::set<KeySymbol> groupSymbols(xkb_keymap* keymap, xkb_layout_index_t group) {
  std::set<KeySymbol> found;
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
    xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap, code);
    // Codes without a key have no groups, and the modulo below would divide by zero.
    if (groups == 0) continue;
    // For example, group 2 on a key with two groups reads its group 0.
    xkb_layout_index_t used = group % groups;  // keys with fewer groups wrap, as the compositor reads them
    // Every shift level counts, so symbols that need Shift or AltGr are found too.
    for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, code, used); ++level) {
      const xkb_keysym_t* symbols = nullptr;
      int count = xkb_keymap_key_get_syms_by_level(keymap, code, used, level, &symbols);
      for (int index = 0; index < count; ++index) found.insert(symbols[index]);
    }
  }
  return found;
}

// The active group is not tracked here, so only symbols that survive whichever group is in use are
// kept. With a Latin and a Cyrillic group that share the digits, "1" stays and "a" goes. A single
// group keeps all its symbols.
std::set<KeySymbol> inEveryGroup(xkb_keymap* keymap) {
  std::set<KeySymbol> common = groupSymbols(keymap, 0);
  for (xkb_layout_index_t group = 1; group < xkb_keymap_num_layouts(keymap); ++group) {
    std::set<KeySymbol> more = groupSymbols(keymap, group);
    std::erase_if(common, [&](KeySymbol symbol) { return !more.contains(symbol); });
  }
  return common;
}

}  // namespace

struct KeyboardLayout::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  std::set<KeySymbol> symbols;

  // Proxies must go before the display they belong to. The checks matter because connect() may
  // give up with only some of them made.
  ~Connection() {
    if (keyboard) wl_keyboard_destroy(keyboard);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    if (context) xkb_context_unref(context);
  }

  void takeKeymap(std::uint32_t format, int fd, std::uint32_t size) {
    // Cleared first, so that a keymap that cannot be read leaves no symbols of the previous one
    // behind.
    symbols.clear();
    void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                                                              : MAP_FAILED;
    ::close(fd);
    if (text == MAP_FAILED || context == nullptr) return;
    // The text ends with its NUL inside `size`; it is copied so that a short one cannot be read past.
    std::string keymapText(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size));
    munmap(text, size);
    // The compiled keymap does not refer to the text, which may therefore be unmapped and freed.
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, keymapText.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return;
    symbols = inEveryGroup(keymap);
    xkb_keymap_unref(keymap);
  }
};

namespace {

using Connection = KeyboardLayout::Connection;

void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  static_cast<Connection*>(data)->takeKeymap(format, fd, size);
}
// The events below are of no interest, but libwayland calls through the listener's table, so the
// slots need functions.
void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener{keymap, enter, leave, key, modifiers, repeatInfo};

void capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* connection = static_cast<Connection*>(data);
  // Capabilities can be announced more than once; the check keeps a second keyboard from
  // replacing, and leaking, the first.
  if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) || connection->keyboard) return;
  connection->keyboard = wl_seat_get_keyboard(seat);
  wl_keyboard_add_listener(connection->keyboard, &keyboardListener, connection);
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{capabilities, seatName};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* connection = static_cast<Connection*>(data);
  // Only the first seat announced is used.
  if (std::strcmp(interface, wl_seat_interface.name) != 0 || connection->seat) return;
  // Version 1 already brings the capabilities and the keymap, and later versions' events are not
  // sent to it.
  connection->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  wl_seat_add_listener(connection->seat, &seatListener, connection);
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

// A connection that has its keymap, or null.
std::unique_ptr<Connection> connect() {
  // On the heap because the listeners hold its address, which must stay the same when ownership
  // passes to the caller.
  auto connection = std::make_unique<Connection>();
  connection->display = wl_display_connect(nullptr);
  if (connection->display == nullptr) return nullptr;
  connection->registry = wl_display_get_registry(connection->display);
  wl_registry_add_listener(connection->registry, &registryListener, connection.get());
  // The seat, then its capabilities, then the keyboard's keymap: one round trip each.
  for (int trip = 0; trip < 3; ++trip) {
    if (wl_display_roundtrip(connection->display) < 0) return nullptr;
  }
  return connection;
}

}  // namespace

// Defined here, where Connection is complete, since destroying `connection_` needs its definition.
KeyboardLayout::KeyboardLayout() = default;
KeyboardLayout::~KeyboardLayout() = default;

// The reference points into the connection, so the next call may change the set or, after a lost
// connection, free it. Callers that need it longer must copy it.
const std::set<KeySymbol>& KeyboardLayout::symbols() {
  // A keymap sent since the last call (the user switched layouts) is taken now.
  if (connection_ && wl_display_roundtrip(connection_->display) < 0) connection_.reset();
  // Also reached after a failed round trip, so a lost connection is replaced within the same call.
  // If that fails too, the set is empty and the next call tries again.
  if (!connection_) connection_ = connect();
  static const std::set<KeySymbol> none;
  return connection_ ? connection_->symbols : none;
}

}  // namespace kelvo::platform
