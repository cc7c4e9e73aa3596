#include "common/characters.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace kelvo {
namespace {

// Creating a break iterator loads ICU's rules; each thread keeps its own
// because an iterator is not safe to share.
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(created) : nullptr;
  }();
  return breaks.get();
}

// Runs `visit` with the break iterator set on `text`; false when ICU cannot.
template <typename Visit>
bool withBreaks(std::string_view text, Visit visit) {
  icu::BreakIterator* breaks = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (breaks == nullptr || U_FAILURE(status)) {
    utext_close(utext);
    return false;
  }
  breaks->setText(utext, status);
  visit(*breaks);
  breaks->setText(icu::UnicodeString());  // drop the reference to `utext`
  utext_close(utext);
  return true;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  if (!withBreaks(text, [&](icu::BreakIterator& breaks) {
        breaks.first();
        while (breaks.next() != icu::BreakIterator::DONE) ++count;
      })) {
    return text.size();
  }
  return count;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  if (text.size() <= count) return std::string(text);  // bytes bound characters
  std::size_t end = count;
  withBreaks(text, [&](icu::BreakIterator& breaks) {
    int32_t at = breaks.first();
    for (std::size_t taken = 0; taken < count; ++taken) {
      int32_t next = breaks.next();
      if (next == icu::BreakIterator::DONE) break;
      at = next;
    }
    end = static_cast<std::size_t>(at);
  });
  return std::string(text.substr(0, end));
}

}  // namespace kelvo
