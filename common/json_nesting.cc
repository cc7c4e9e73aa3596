/*
 * Counts open brackets in one pass over the bytes, without recursion, ignoring those inside
 * strings.
 */
#include "common/json_nesting.h"

namespace kelvo {

bool nestingAtMost(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char byte : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (byte == '\\') {
        escaped = true;
      } else if (byte == '"') {
        inString = false;
      }
    } else if (byte == '"') {
      inString = true;
    } else if (byte == '[' || byte == '{') {
      // With a limit of 2, "[[[" fails at its third bracket.
      if (++depth > limit) return false;
    } else if ((byte == ']' || byte == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace kelvo
