/*
 * Posts key-up events for the modifiers, then button-up events at the pointer's present place, and
 * last drops the stored observations. Nothing is checked first, and an event that cannot be
 * created is skipped so that the rest still go out.
 */
#include "computer/input/release.h"

#include "computer/input/events.h"
#include "computer/observe/observation_store.h"
#include "computer/platform/platform.h"

namespace kelvo {
namespace {

// Command, shift, option and control, left then right.
constexpr std::uint16_t modifierKeys[] = {55, 56, 58, 59, 54, 60, 61, 62};

}  // namespace

void releaseAll() {
  platform::CoreGraphics& graphics = platform::current().graphics();
  for (std::uint16_t key : modifierKeys) {
    if (std::optional<platform::Event> up = graphics.createKeyboardEvent(source(), key, false)) {
      up->flags = 0;
      graphics.post(*up);
    }
  }
  // Made only to read where the pointer is, so the button releases do not move it elsewhere.
  std::optional<platform::Event> here = graphics.createEvent();
  platform::Point pointer = here ? here->location : platform::Point{};
  for (auto [type, button] : {std::pair{platform::EventType::leftMouseUp, platform::MouseButton::left},
                              std::pair{platform::EventType::rightMouseUp, platform::MouseButton::right}}) {
    if (std::optional<platform::Event> up = graphics.createMouseEvent(source(), type, pointer, button)) graphics.post(*up);
  }
  forgetAll();
}

}  // namespace kelvo
