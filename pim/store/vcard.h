#pragma once
// A small, strict reader of vCard files (versions 2.1, 3.0 and 4.0): folded
// lines, property groups, parameters, escaped text, and the quoted-printable
// values of version 2.1. It reads only what the contacts search needs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::pim {

struct VCard {
  std::string uid;
  std::optional<std::string> formattedName;  // FN
  std::vector<std::string> nameParts;        // N: family, given, additional, prefixes, suffixes
  std::string organization;                  // the first part of ORG
  std::vector<std::string> emails;
  std::vector<std::string> phones;
};

// The cards of a file; a card that breaks the format is left out, the others are kept.
std::vector<VCard> parseVCards(std::string_view file);

// The card's full name: FN, else the given, additional and family names of N
// in that order, as the contact formatter writes a full name; nothing when both are empty.
std::optional<std::string> fullName(const VCard& card);

}  // namespace kelvo::pim
