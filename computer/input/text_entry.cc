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
// A field that has not changed after 5 reads did not take the text; one that
// changed is read for up to a second more while typed keys still arrive.
constexpr int verificationTries = 5;
constexpr int arrivalTries = 25;
constexpr std::uint32_t verificationPauseMicroseconds = 40000;
constexpr std::uint32_t focusSettlePauseMicroseconds = 50000;
// Apps take a moment to move their focus where it was asked to go (a web engine up to about 15 ms, a busy one more).
constexpr int focusArrivalTries = 10;
// Levels between a document and the paragraph with its caret, at most.
constexpr int deepestCaret = 64;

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

namespace {

bool isWithin(const platform::Element& inner, const platform::Element& outer) {
  platform::Accessibility& accessibility = platform::current().accessibility();
  platform::Element current = inner;
  for (int depth = 0; current && depth <= deepestCaret; ++depth) {
    if (accessibility.equal(current, outer)) return true;
    std::optional<platform::AttributeValue> parent = attr(current, "AXParent");
    const platform::Element* up = parent ? std::get_if<platform::Element>(&*parent) : nullptr;
    current = up ? *up : nullptr;
  }
  return false;
}

}  // namespace

platform::Element focusedTextWithin(std::int32_t pid, const platform::Element& element) {
  for (int attempt = 0; attempt < focusArrivalTries; ++attempt) {
    if (attempt > 0) sleepMicroseconds(focusSettlePauseMicroseconds);
    platform::Element focused = focusedText(pid);
    if (focused && isWithin(focused, element)) return focused;
  }
  return nullptr;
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

namespace {

// Web editors keep a typed space that would collapse as a no-break space: the two count as one.
std::string spacesAsTyped(const std::string& text) {
  constexpr std::string_view noBreakSpace = "\u00A0";
  std::string spaced;
  for (std::size_t at = 0; at < text.size();) {
    bool noBreak = std::string_view(text).substr(at, noBreakSpace.size()) == noBreakSpace;
    spaced += noBreak ? ' ' : text[at];
    at += noBreak ? noBreakSpace.size() : 1;
  }
  return spaced;
}

bool holdsExactly(const std::string& before, const std::string& after, const std::string& text,
                  const std::optional<std::string>& selected) {
  if (after.size() < text.size() || after.size() - text.size() > before.size()) return false;
  std::size_t kept = after.size() - text.size();  // bytes of `before` left around the insertion
  if (selected ? kept + selected->size() != before.size() : after == before && !text.empty()) return false;
  for (std::size_t at = 0; at <= kept; ++at) {
    std::size_t tail = kept - at;
    if (after.compare(0, at, before, 0, at) == 0 && after.compare(at, text.size(), text) == 0 &&
        after.compare(at + text.size(), tail, before, before.size() - tail, tail) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool holdsInserted(const std::string& before, const std::string& after, const std::string& text,
                   const std::optional<std::string>& selected) {
  std::optional<std::string> selection = selected ? std::optional(spacesAsTyped(*selected)) : std::nullopt;
  return holdsExactly(spacesAsTyped(before), spacesAsTyped(after), spacesAsTyped(text), selection);
}

namespace {

enum class Outcome { unchanged, exact, changedOtherwise };

// Reads the field until it holds the text in place of its selection, or stops changing.
Outcome awaitText(const platform::Element& field, const std::string& before, const std::string& text,
                  const std::optional<std::string>& selected) {
  std::optional<std::string> after;
  for (int attempt = 0; attempt < arrivalTries; ++attempt) {
    sleepMicroseconds(verificationPauseMicroseconds);
    after = plainText(field, "AXValue");
    if (after && holdsInserted(before, *after, text, selected)) return Outcome::exact;
    bool changed = after && *after != before;
    if (!changed && attempt + 1 >= verificationTries) return Outcome::unchanged;
  }
  return Outcome::changedOtherwise;
}

// Puts back what the user had in the field, where the field lets its whole text be set.
void restore(const platform::Element& field, const std::string& before) {
  platform::Accessibility& accessibility = platform::current().accessibility();
  if (accessibility.isAttributeSettable(field, "AXValue") == true) accessibility.setAttributeValue(field, "AXValue", before);
}

// Text the keyboard cannot carry whole is not begun: half a text is worse than none.
void typeWhole(const std::string& text, std::int32_t pid, const Check& check) {
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (!platform::current().graphics().canType(std::u16string(units.getBuffer(), units.getBuffer() + units.length()))) {
    throw Failure("NOT_TYPED", "the app did not take the text; look again");
  }
  typeText(text, pid, check);
}

}  // namespace

void insertText(const std::string& text, const platform::Element& field, std::int32_t pid, const Check& check) {
  // An empty field is read as empty, not as unreadable, so that what it gets is checked too.
  std::optional<std::string> before = plainText(field, "AXValue");
  std::optional<std::string> selected = before ? plainText(field, "AXSelectedText") : std::nullopt;
  check();
  platform::Accessibility& accessibility = platform::current().accessibility();
  bool inserted = accessibility.isAttributeSettable(field, "AXSelectedText") == true &&
                  accessibility.setAttributeValue(field, "AXSelectedText", text);
  if (!inserted) typeWhole(text, pid, check);
  if (!before) return;  // nothing readable to compare with
  Outcome outcome = awaitText(field, *before, text, selected);
  if (outcome == Outcome::unchanged && inserted) {  // some apps report an insertion they never made: type it
    typeWhole(text, pid, check);
    outcome = awaitText(field, *before, text, selected);
  }
  if (outcome == Outcome::exact) return;
  if (outcome == Outcome::changedOtherwise) restore(field, *before);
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
