#pragma once
// Putting text into another app's text field: directly through the field's
// selected text when it allows that, else as typed key events in small
// chunks, with the caller's safety check before every change.
// Thread contract: main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "computer/platform/accessibility.h"

namespace kelvo {

// The caller's safety test; raises its Failure to stop.
using Check = std::function<void()>;

// The app's focused element when it is a text field and not a password field, else null.
platform::Element focusedText(std::int32_t pid);

// Whether the app's focus is still on `field`. The keyboard-grab probe of the
// safety checks makes an app drop its focus for a moment, so a focus seen
// elsewhere is read once more after a short pause before it counts as moved.
bool focusStillOn(std::int32_t pid, const platform::Element& field);

// Puts the text into the field and checks that the field took it.
void insertText(const std::string& text, const platform::Element& field, std::int32_t pid, const Check& check);

// Types the text into the app as key events, at most 20 UTF-16 units per chunk.
void typeText(const std::string& text, std::int32_t pid, const Check& check);

}  // namespace kelvo
