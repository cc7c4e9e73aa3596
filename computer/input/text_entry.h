#pragma once
// Putting text into another app's text field: directly through the field's
// selected text when it allows that, else as typed key events in small
// chunks, with the caller's safety check before every change.
// Thread contract: main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "computer/platform/accessibility.h"

namespace kelvo {

// The caller's safety test; raises its Failure to stop.
using Check = std::function<void()>;

// The app's focused element when it is a text field and not a password field, else null.
platform::Element focusedText(std::int32_t pid);

// The app's focused text element when it is `element` or inside it (the caret
// of a document is in one of its paragraphs), read again for a moment when a
// focus just asked for has not arrived yet; null when it stays elsewhere.
platform::Element focusedTextWithin(std::int32_t pid, const platform::Element& element);

// Whether the app's focus is still on `field`. The keyboard-grab probe of the
// safety checks makes an app drop its focus for a moment, so a focus seen
// elsewhere is read once more after a short pause before it counts as moved.
bool focusStillOn(std::int32_t pid, const platform::Element& field);

// Puts the text into the field and checks that the field then holds it in
// place of what was selected (or at the caret), exactly. A field that reports
// an insertion it never made gets the text as typed keys; one that ends up
// holding something else is set back to what it held, where it allows that,
// and the request fails.
void insertText(const std::string& text, const platform::Element& field, std::int32_t pid, const Check& check);

// Whether `after` is `before` with `text` in place of some part of it: of
// `selected` where the selection was read, else of something or nothing. A
// no-break space counts as the space it stands for.
bool holdsInserted(const std::string& before, const std::string& after, const std::string& text,
                   const std::optional<std::string>& selected);

// Types the text into the app as key events, at most 20 UTF-16 units per chunk.
void typeText(const std::string& text, std::int32_t pid, const Check& check);

}  // namespace kelvo
