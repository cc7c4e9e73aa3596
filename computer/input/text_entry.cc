#include "computer/input/text_entry.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utf16.h>

#include "common/failure.h"
#include "computer/input/events.h"
#include "computer/observe/element_access.h"
#include "computer/platform/platform.h"

namespace kelvo {
namespace {

// Apps drop longer Unicode strings from one key event.
constexpr std::size_t chunkUnits = 20;
constexpr std::uint32_t chunkPauseMicroseconds = 20000;
constexpr int verificationTries = 5;
constexpr std::uint32_t verificationPauseMicroseconds = 40000;
constexpr std::uint32_t focusSettlePauseMicroseconds = 50000;

void sleepMicroseconds(std::uint32_t microseconds) { platform::current().cLibrary().sleepMicroseconds(microseconds); }

// The first units of a character too long for one chunk, never half of a surrogate pair.
std::u16string cutToChunk(const std::u16string& character) {
  std::size_t keep = std::min(character.size(), chunkUnits);
  if (keep < character.size() && U16_IS_LEAD(character[keep - 1])) --keep;
  return character.substr(0, keep);
}

void flush(std::u16string& buffer, std::int32_t pid, const Check& check) {
  if (buffer.empty()) return;
  check();
  platform::CoreGraphics& graphics = platform::current().graphics();
  std::optional<platform::Event> down = graphics.createKeyboardEvent(source(), 0, true);
  std::optional<platform::Event> up = graphics.createKeyboardEvent(source(), 0, false);
  if (down) down->unicode = buffer;
  if (up) up->unicode = buffer;
  post(down, pid);
  post(up, pid);
  buffer.clear();
  sleepMicroseconds(chunkPauseMicroseconds);
}

}  // namespace

platform::Element focusedText(std::int32_t pid) {
  platform::Element app = platform::current().accessibility().createApplication(pid);
  std::optional<platform::AttributeValue> focused = attr(app, "AXFocusedUIElement");
  const platform::Element* element = focused ? std::get_if<platform::Element>(&*focused) : nullptr;
  if (element == nullptr || !*element) return nullptr;
  bool textField = textRoles().contains(str(*element, "AXRole").value_or(""));
  return textField && !secure(*element) ? *element : nullptr;
}

bool focusStillOn(std::int32_t pid, const platform::Element& field) {
  auto onField = [&] {
    platform::Element focused = focusedText(pid);
    return focused && platform::current().accessibility().equal(focused, field);
  };
  if (onField()) return true;
  sleepMicroseconds(focusSettlePauseMicroseconds);
  return onField();
}

void insertText(const std::string& text, const platform::Element& field, std::int32_t pid, const Check& check) {
  std::optional<std::string> before = str(field, "AXValue");
  check();
  platform::Accessibility& accessibility = platform::current().accessibility();
  bool inserted = accessibility.isAttributeSettable(field, "AXSelectedText") == true &&
                  accessibility.setAttributeValue(field, "AXSelectedText", text);
  if (!inserted) typeText(text, pid, check);
  if (!before) return;  // nothing readable to compare with
  for (int attempt = 0; attempt < verificationTries; ++attempt) {
    sleepMicroseconds(verificationPauseMicroseconds);
    std::optional<std::string> after = str(field, "AXValue");
    if (after && *after != *before) return;
  }
  throw Failure("NOT_TYPED", "the app did not take the text; look again");
}

void typeText(const std::string& text, std::int32_t pid, const Check& check) {
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) throw std::runtime_error("cannot split text into characters");
  characters->setText(units);
  std::u16string buffer;
  for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
       start = end, end = characters->next()) {
    std::u16string character(units.getBuffer() + start, units.getBuffer() + end);
    if (buffer.size() + character.size() > chunkUnits) flush(buffer, pid, check);
    buffer += cutToChunk(character);
  }
  flush(buffer, pid, check);
}

}  // namespace kelvo
