#pragma once
// The people a contact search found: one entry per person, in the order they
// were first found, however many address books hold a card of theirs.

#include <map>
#include <string>
#include <vector>

#include "pim/store/contact_store.h"
#include "pim/store/vcard.h"

namespace kelvo::pim {

class People {
 public:
  // A matching card: a new person, or more of one already found (the same UID).
  void add(const VCard& card);
  std::vector<Contact> take() { return std::move(people_); }

 private:
  std::vector<Contact> people_;
  std::map<std::string, std::size_t> byUid_;
};

}  // namespace kelvo::pim
