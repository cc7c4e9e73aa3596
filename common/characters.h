#pragma once
// User-perceived characters (extended grapheme clusters) of UTF-8 text.
// Every length limit of the helpers counts these, so a cut never splits one.
// Thread contract: safe to call from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo {

// The first `count` user-perceived characters of `text`, or all of it when it is
// shorter. Invalid UTF-8 sequences each count as one character (U+FFFD).
std::string firstCharacters(std::string_view text, std::size_t count);

// The number of user-perceived characters of `text`.
std::size_t characterCount(std::string_view text);

}  // namespace kelvo
