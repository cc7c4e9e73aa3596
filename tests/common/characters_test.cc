/*
 * Checks that cutting and counting text go by what a reader sees as one character, not by bytes or
 * code points. Both tests use sequences of several code points, repeated so that a wrong unit
 * gives a visibly different result.
 */
#include "common/characters.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

struct CutCase {
  const char* name;
  std::string text;
  std::size_t count;
  std::string expected;
};

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(FirstCharacters, CutsBetweenUserPerceivedCharacters) {
  const std::string thumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";      // U+1F44D U+1F3FF
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
  const std::string eAcute = "e\xCC\x81";                                    // e + combining acute
  // The 250 emoji are 500 code points, so a cut by code points would keep 100 of them instead of
  // 200. The literals with invalid bytes are split because a hex escape would otherwise swallow
  // the "a" after it.
  const CutCase cases[] = {
      {"shorter text is kept", "abc", 5, "abc"},
      {"plain letters", "abcdef", 3, "abc"},
      {"zero keeps nothing", "abc", 0, ""},
      {"combining mark stays with its letter", repeat(eAcute, 4), 2, repeat(eAcute, 2)},
      {"skin-tone modifier stays with its emoji", repeat(thumbsUpDark, 250), 200, repeat(thumbsUpDark, 200)},
      {"joined family is one character", family + family + "x", 1, family},
      {"carriage return and line feed are one character", "a\r\nb", 2, "a\r\n"},
      {"invalid bytes count one each", "\xFF\xFE" "abc", 3, "\xFF\xFE" "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstCharacters(c.text, c.count), c.expected) << c.name;
}

TEST(CharacterCount, CountsUserPerceivedCharacters) {
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(characterCount("abc"), 3u);
  EXPECT_EQ(characterCount("e\xCC\x81" "e\xCC\x81"), 2u);
  EXPECT_EQ(characterCount(repeat("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF", 200)), 200u);
}

}  // namespace
}  // namespace kelvo
