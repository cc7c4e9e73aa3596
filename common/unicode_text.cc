/*
 * Handles UTF-8 through ICU in two ways. Lower-casing and the letter test first convert the text
 * to a UTF-16 string, while trimming walks the original bytes from both ends, so that it can
 * return a view into the caller's text without copying.
 */
#include "common/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kelvo {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string lowercased(std::string_view text) {
  std::string result;
  unicode(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
  return result;
}

// The result shares the memory of `text` and must not outlive it.
std::string_view trimmedHorizontally(std::string_view text) {
  auto horizontal = [](UChar32 character) { return character == '\t' || u_charType(character) == U_SPACE_SEPARATOR; };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  int32_t start = 0, end = length;
  while (start < end) {
    // U8_NEXT moves `next` past the character it reads; `start` follows only once that character
    // proves to be blank, so the first one kept stays whole. Invalid bytes give a negative value
    // and end the trimming.
    int32_t next = start;
    UChar32 character;
    U8_NEXT(bytes, next, end, character);
    if (character < 0 || !horizontal(character)) break;
    start = next;
  }
  // For text that is all blank, start has already reached end, so this loop does not run and the
  // view is empty.
  while (end > start) {
    int32_t previous = end;
    UChar32 character;
    U8_PREV(bytes, start, previous, character);
    if (character < 0 || !horizontal(character)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool lettersAndNumbersOnly(std::string_view text) {
  icu::UnicodeString characters = unicode(text);  // invalid UTF-8 turns into U+FFFD, neither letter nor number
  if (characters.isEmpty()) return false;
  // Steps by code point: a character above U+FFFF takes two UTF-16 units, and adding 1 would land
  // in its middle.
  for (int32_t at = 0; at < characters.length(); at = characters.moveIndex32(at, 1)) {
    UChar32 character = characters.char32At(at);
    int8_t type = u_charType(character);
    bool number = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!number && !u_isUAlphabetic(character)) return false;
  }
  return true;
}

}  // namespace kelvo
