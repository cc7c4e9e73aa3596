#include "pim/store/contact_search.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "common/unicode_text.h"

namespace kelvo::pim {
namespace {

// Lower-case and without accents: "Ångström" is read as "angstrom".
icu::UnicodeString folded(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (U_FAILURE(status)) return unicode.toLower(icu::Locale::getRoot());
  icu::UnicodeString decomposed = decomposition->normalize(unicode, status);
  icu::UnicodeString bare;
  for (int32_t at = 0; at < decomposed.length(); at = decomposed.moveIndex32(at, 1)) {
    UChar32 character = decomposed.char32At(at);
    if (u_charType(character) != U_NON_SPACING_MARK) bare.append(character);
  }
  return composition->normalize(bare, status).toLower(icu::Locale::getRoot());
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same words for text that is all ASCII, without the cost of Unicode folding.
std::vector<std::string> asciiWords(std::string_view text) {
  std::vector<std::string> found(1);
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      found.back().push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (!found.back().empty()) {
      found.emplace_back();
    }
  }
  if (found.back().empty()) found.pop_back();
  return found;
}

// The words a name search looks for: runs of letters and digits, lower-case and without accents.
std::vector<std::string> searchWords(const std::string& text) {
  if (isAscii(text)) return asciiWords(text);
  std::vector<std::string> found(1);
  icu::UnicodeString unicode = folded(text);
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

// Two numbers given as their digits: equal, or one the other with a country code in front.
bool phoneMatches(std::string a, std::string b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (b.size() < fewestComparedDigits) return a == b && !a.empty();
  return a.ends_with(b) && a.size() - b.size() <= mostCountryCodeDigits;
}

std::string wantedText(const ContactQuery& query) {
  switch (query.kind) {
    case ContactQuery::Kind::email:
      return lowercased(query.text);
    case ContactQuery::Kind::phone:
      return digits(query.text);
    case ContactQuery::Kind::name:
      break;
  }
  return {};
}

}  // namespace

ContactSearch::ContactSearch(const ContactQuery& query)
    : kind_(query.kind),
      wantedText_(wantedText(query)),
      wantedWords_(query.kind == ContactQuery::Kind::name ? searchWords(query.text) : std::vector<std::string>()) {}

bool ContactSearch::matches(const VCard& card) const {
  switch (kind_) {
    case ContactQuery::Kind::email:
      return std::any_of(card.emails.begin(), card.emails.end(),
                         [&](const std::string& email) { return lowercased(email) == wantedText_; });
    case ContactQuery::Kind::phone:
      return std::any_of(card.phones.begin(), card.phones.end(),
                         [&](const std::string& phone) { return phoneMatches(digits(phone), wantedText_); });
    case ContactQuery::Kind::name:
      break;
  }
  return nameMatches(card);
}

// Every word asked for starts a word of the full name or of a part of the structured name.
bool ContactSearch::nameMatches(const VCard& card) const {
  if (wantedWords_.empty()) return false;
  std::string names = card.formattedName.value_or("");
  for (const std::string& part : card.nameParts) names.append(" ").append(part);
  std::vector<std::string> nameWords = searchWords(names);
  return std::all_of(wantedWords_.begin(), wantedWords_.end(), [&](const std::string& piece) {
    return std::any_of(nameWords.begin(), nameWords.end(), [&](const std::string& word) { return word.starts_with(piece); });
  });
}

}  // namespace kelvo::pim
