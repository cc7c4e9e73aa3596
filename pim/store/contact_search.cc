#include "pim/store/contact_search.h"

#include <memory>

#include <unicode/translit.h>
#include <unicode/uchar.h>

#include "common/unicode_text.h"

namespace kelvo::pim {
namespace {

// Lower-case and without accents: "Ångström" is read as "angstrom".
std::string folded(const std::string& text) {
  static const std::unique_ptr<icu::Transliterator> strip = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        "NFD; [:Nonspacing Mark:] Remove; NFC; Lower", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (strip) strip->transliterate(unicode);
  std::string result;
  unicode.toUTF8String(result);
  return strip ? result : lowercased(text);
}

}  // namespace

std::vector<std::string> searchWords(const std::string& text) {
  std::vector<std::string> found(1);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(folded(text));
  for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
    UChar32 character = unicode.char32At(at);
    if (u_isalnum(character)) {
      icu::UnicodeString(character).toUTF8String(found.back());
    } else if (!found.back().empty()) {
      found.emplace_back();
    }
  }
  if (found.back().empty()) found.pop_back();
  return found;
}

namespace {

bool nameMatches(const VCard& card, const std::string& query) {
  std::vector<std::string> nameWords = searchWords(card.formattedName.value_or(""));
  for (const std::string& part : card.nameParts) {
    for (std::string& word : searchWords(part)) nameWords.push_back(std::move(word));
  }
  std::vector<std::string> wanted = searchWords(query);
  if (wanted.empty()) return false;
  return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& piece) {
    return std::any_of(nameWords.begin(), nameWords.end(), [&](const std::string& word) { return word.starts_with(piece); });
  });
}

std::string digits(const std::string& phone) {
  std::string only;
  for (char c : phone) {
    if (c >= '0' && c <= '9') only.push_back(c);
  }
  only.erase(0, std::min(only.find_first_not_of('0'), only.size()));  // the trunk prefix or the international one
  return only;
}

// A country code has one to three digits; shorter numbers are too ambiguous to match this way.
constexpr std::size_t mostCountryCodeDigits = 3;
constexpr std::size_t fewestComparedDigits = 4;

bool phoneMatches(const std::string& stored, const std::string& query) {
  std::string a = digits(stored), b = digits(query);
  if (a.size() < b.size()) std::swap(a, b);
  if (b.size() < fewestComparedDigits) return a == b && !a.empty();
  return a.ends_with(b) && a.size() - b.size() <= mostCountryCodeDigits;
}

}  // namespace

bool matches(const VCard& card, const ContactQuery& query) {
  switch (query.kind) {
    case ContactQuery::Kind::email:
      return std::any_of(card.emails.begin(), card.emails.end(),
                         [&](const std::string& email) { return lowercased(email) == lowercased(query.text); });
    case ContactQuery::Kind::phone:
      return std::any_of(card.phones.begin(), card.phones.end(),
                         [&](const std::string& phone) { return phoneMatches(phone, query.text); });
    case ContactQuery::Kind::name:
      break;
  }
  return nameMatches(card, query.text);
}

}  // namespace kelvo::pim
