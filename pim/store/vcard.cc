/*
 * Turns the text of a vCard file into cards: lines are unfolded, each is split into name,
 * parameters and value, and those between BEGIN and END fill the open card. Lines are views into
 * the file or into the joined copies, so both must outlive the loop that reads them. A kept value
 * is decoded in a fixed order: quoted-printable, then the character set, then the backslash
 * escapes.
 */
#include "pim/store/vcard.h"

#include <algorithm>
#include <cctype>
#include <deque>

#include <unicode/ucnv.h>

namespace kelvo::pim {
namespace {

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

bool containsIgnoringCase(std::string_view text, std::string_view upperWord) {
  auto same = [](char c, char upperC) { return std::toupper(static_cast<unsigned char>(c)) == upperC; };
  return std::search(text.begin(), text.end(), upperWord.begin(), upperWord.end(), same) != text.end();
}

// Logical lines: a line break followed by a space or tab continues the line.
// Lines that are not continued are views into the file; joined ones live in `joined`.
std::vector<std::string_view> unfold(std::string_view file, std::deque<std::string>& joined) {
  std::vector<std::string_view> lines;
  auto extend = [&](std::string_view more, bool dropLast) {
    // A line is copied only at its first continuation; equal data pointers mean that the last line
    // is already the copy. A deque leaves its elements in place as it grows, so views of earlier
    // joined lines stay valid.
    if (joined.empty() || lines.back().data() != joined.back().data()) joined.emplace_back(lines.back());
    if (dropLast) joined.back().pop_back();
    joined.back() += more;
    // Appending changes the length and may move the buffer, so the view is taken anew.
    lines.back() = joined.back();
  };
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only one blank is dropped: "A" followed by "  B" gives "A B". With no line before it, an
    // indented line is kept as a line of its own.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
      extend(line.substr(1), false);
    } else if (!line.empty() && !lines.empty() && lines.back().ends_with('=') &&
               containsIgnoringCase(lines.back(), "QUOTED-PRINTABLE")) {
      extend(line, true);  // a quoted-printable soft line break
    } else if (!line.empty()) {
      lines.push_back(line);
    }
    at = end + 1;
  }
  return lines;
}

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
  return digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : -1;
}

std::string quotedPrintable(std::string_view value) {
  std::string decoded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both digits must be present and valid, or the '=' is kept: "=C3=A9" becomes two bytes, while
    // "=4" and "=ZZ" stay as they are.
    if (value[i] == '=' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2])));
      i += 2;
    } else {
      decoded.push_back(value[i]);
    }
  }
  return decoded;
}

// Splits a structured value at unescaped separators and undoes the escapes.
std::vector<std::string> components(std::string_view value, char separator) {
  // One empty part to begin with means that even an empty value has a front() for the callers.
  // Split at ';', "a\;b;c" gives "a;b" and "c".
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      parts.back().push_back(next == 'n' || next == 'N' ? '\n' : next);
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// With NUL as the separator, commas and semicolons stay in the text and only the escapes are
// undone.
std::string textValue(std::string_view value) { return components(value, '\0').front(); }

struct Property {
  std::string name;             // upper case, without its group
  std::string_view parameters;  // as written
  std::string_view value;       // as written
};

// The CHARSET parameter (old vCard 2.1 cards name one), or nothing.
std::optional<std::string> charsetOf(const std::string& parameters) {
  std::size_t at = parameters.find("CHARSET=");
  if (at == std::string::npos) return std::nullopt;
  at += 8;
  return parameters.substr(at, parameters.find(';', at) - at);
}

// The value in UTF-8, from the character set the card declares (ICU's names
// and aliases); a charset ICU does not know leaves the bytes as they are.
std::string inUtf8(std::string value, const std::optional<std::string>& charset) {
  if (!charset || *charset == "UTF-8" || value.empty()) return value;
  // Room for four UTF-8 bytes per input byte and a terminator; if ICU still reports an overflow,
  // the bytes are returned unconverted.
  std::string converted(value.size() * 4 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_convert("UTF-8", charset->c_str(), converted.data(), static_cast<int32_t>(converted.size()),
                                value.data(), static_cast<int32_t>(value.size()), &status);
  if (U_FAILURE(status)) return value;
  converted.resize(static_cast<std::size_t>(length));
  return converted;
}

// The value with its transfer encoding and character set undone.
std::string decodedValue(const Property& property) {
  if (property.parameters.empty()) return std::string(property.value);
  // Upper case lets the searches for both parameters ignore case; ICU ignores case in charset
  // names too.
  std::string parameters = upper(property.parameters);
  std::string value(property.value);
  if (parameters.find("QUOTED-PRINTABLE") != std::string::npos) value = quotedPrintable(value);
  return inUtf8(std::move(value), charsetOf(parameters));
}

// "group.NAME;PARAM=x:value"; nothing when the line is not a property.
std::optional<Property> property(std::string_view line) {
  // A colon inside double quotes belongs to a parameter; the first one outside ends the head.
  // "item1.TEL;TYPE=home:123" gives TEL, "TYPE=home" and "123".
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view head = line.substr(0, colon);
  std::size_t semicolon = head.find(';');
  std::string_view name = head.substr(0, semicolon);
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (name.empty()) return std::nullopt;
  return Property{upper(name), semicolon == std::string_view::npos ? "" : head.substr(semicolon + 1),
                  line.substr(colon + 1)};
}

bool isMarker(const Property& property, std::string_view name) {
  return property.name == name && upper(decodedValue(property)) == "VCARD";
}

// A repeated FN, N, ORG or UID overwrites the earlier one, while EMAIL and TEL values add up in
// file order.
void apply(VCard& card, const Property& property) {
  static const std::string_view read[] = {"FN", "N", "ORG", "UID", "EMAIL", "TEL"};
  if (std::find(std::begin(read), std::end(read), property.name) == std::end(read)) return;
  std::string value = decodedValue(property);
  if (property.name == "FN") card.formattedName = textValue(value);
  if (property.name == "N") card.nameParts = components(value, ';');
  if (property.name == "ORG") card.organization = components(value, ';').front();
  if (property.name == "UID") card.uid = textValue(value);
  if (property.name == "EMAIL") card.emails.push_back(textValue(value));
  if (property.name == "TEL") {
    std::string phone = textValue(value);
    if (phone.starts_with("tel:")) phone.erase(0, 4);
    card.phones.push_back(phone);
  }
}

}  // namespace

std::vector<VCard> parseVCards(std::string_view file) {
  std::vector<VCard> cards;
  std::optional<VCard> open;
  // One line that is not a property spoils the whole card around it. BEGIN clears the mark, so
  // stray text between cards costs nothing; a second BEGIN discards the unfinished card, and a
  // card without END is not added.
  bool broken = false;
  std::deque<std::string> joined;
  for (std::string_view line : unfold(file, joined)) {
    std::optional<Property> parsed = property(line);
    if (!parsed) {
      broken = true;
      continue;
    }
    if (isMarker(*parsed, "BEGIN")) {
      open.emplace();
      broken = false;
    } else if (isMarker(*parsed, "END")) {
      if (open && !broken) cards.push_back(std::move(*open));
      open.reset();
    } else if (open) {
      apply(*open, *parsed);
    }
  }
  return cards;
}

std::optional<std::string> fullName(const VCard& card) {
  if (card.formattedName && !card.formattedName->empty()) return card.formattedName;
  constexpr std::size_t order[] = {1, 2, 0};  // given, additional, family
  std::string name;
  // Absent and empty parts add no space, so N may be short: "A;B;C" gives "B C A", and "A" alone
  // gives "A".
  for (std::size_t part : order) {
    if (part >= card.nameParts.size() || card.nameParts[part].empty()) continue;
    if (!name.empty()) name += ' ';
    name += card.nameParts[part];
  }
  if (name.empty()) return card.formattedName;
  return name;
}

}  // namespace kelvo::pim
