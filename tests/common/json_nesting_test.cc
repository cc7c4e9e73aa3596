/*
 * Checks the nesting limit at its boundary and with brackets that must not count because they
 * stand inside strings.
 */
#include "common/json_nesting.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(NestingAtMost, CountsOnlyStructureOutsideStrings) {
  // In the last case the string holds one escaped backslash and ends there, so the brackets after
  // it count: depth 3 against a limit of 2.
  struct {
    const char* name;
    std::string text;
    std::size_t limit;
    bool within;
  } cases[] = {
      {"flat object", R"({"a":1})", 1, true},
      {"exactly the limit", nested(512), 512, true},
      {"one past the limit", nested(513), 512, false},
      {"siblings do not add up", "[[],[],[[]]]", 3, true},
      {"brackets inside strings do not count", R"({"a":"[[[[{{{{"})", 1, true},
      {"escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, true},
      {"escaped backslash closes the string", R"(["\\",[[]]])", 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(nestingAtMost(c.text, c.limit), c.within) << c.name;
}

}  // namespace
}  // namespace kelvo
