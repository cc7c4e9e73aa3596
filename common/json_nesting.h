#pragma once
// How deeply JSON text nests arrays and objects. Parsed documents are later
// written back (an echoed `id`, say) by a writer that recurses once per level,
// so text that nests deeper than a reader allows is refused before parsing,
// as JSON readers may do.

#include <cstddef>
#include <string_view>

namespace kelvo {

// Deeper than any request the desktop app sends, shallow enough for any thread's stack.
constexpr std::size_t maxJsonNesting = 512;

// Whether `text` never nests deeper than `limit`. Only meaningful for valid
// JSON; invalid text is refused by the parser either way.
bool nestingAtMost(std::string_view text, std::size_t limit = maxJsonNesting);

}  // namespace kelvo
