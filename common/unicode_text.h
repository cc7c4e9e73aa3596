#pragma once
// Unicode-aware tests and case mapping of UTF-8 text.
// Thread contract: safe to call from any thread.

#include <string>
#include <string_view>

namespace kelvo {

// Full Unicode lower-casing, independent of any locale. Invalid UTF-8
// sequences become U+FFFD.
std::string lowercased(std::string_view text);

// The text without horizontal white space at either end: tabs and the
// characters of Unicode category Zs (space, no-break space, ideographic space…),
// never line breaks. Invalid UTF-8 is left as it is.
std::string_view trimmedHorizontally(std::string_view text);

// Whether every character is a letter or a number (Unicode alphabetic or
// numeric); false for the empty text and for invalid UTF-8.
bool lettersAndNumbersOnly(std::string_view text);

}  // namespace kelvo
