#pragma once
// Whether a contact matches a search: names by the start of their words,
// ignoring case and accents; e-mail addresses ignoring case; phone numbers by
// their digits, written with or without the country code.

#include <string>
#include <vector>

#include "pim/store/contact_store.h"
#include "pim/store/vcard.h"

namespace kelvo::pim {

// The query is read once, for the many cards it is matched with.
class ContactSearch {
 public:
  explicit ContactSearch(const ContactQuery& query);
  bool matches(const VCard& card) const;

 private:
  bool nameMatches(const VCard& card) const;

  ContactQuery::Kind kind_;
  std::string wantedText_;                // e-mail: lower-case; phone: its digits
  std::vector<std::string> wantedWords_;  // name: the words looked for
};

}  // namespace kelvo::pim
