#pragma once
// Synthetic keyboard and mouse events: the one event source, the tag that
// marks the helper's own events, when it last posted one, whether the human
// user is busy, the keys the assistant may press, and the mouse click.
// Thread contract: main thread only (its callers run there one at a time).

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "computer/platform/core_graphics.h"

namespace kelvo {

// Written into every event the helper posts as itself, to tell them from the user's.
inline constexpr std::int64_t kelvoTag = 0x4b656c766f;  // "Kelvo"

// When the helper last posted a tagged event; the distant past until it first does.
extern std::chrono::system_clock::time_point lastPost;

const platform::EventSource& source();
const std::map<std::string, std::uint16_t, std::less<>>& keyCodes();
const std::set<std::string, std::less<>>& allowedKeys();

// Posts one keyboard event, tagged, to one process; a missing event is skipped.
// Fails with STALE when the system cannot deliver it to that process alone.
void post(const std::optional<platform::Event>& event, std::int32_t pid);

// Whether the user used the keyboard or mouse in the last moments (input that
// is not the helper's own last post).
bool userActive();

// The key code and modifier flags of an allowed combination such as cmd+shift+z.
std::pair<std::uint16_t, std::uint64_t> combo(const std::string& keys);

platform::Point center(const platform::Rect& rect);

// Posts `count` down/up pairs of the button ("right", else left) at the point.
void click(platform::Point at, const std::string& button, int count);

}  // namespace kelvo
