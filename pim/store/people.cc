/*
 * Folds cards into one contact per non-empty UID: the first card creates the entry, later ones
 * extend its lists and fill in a missing name or organization.
 */
#include "pim/store/people.h"

#include <algorithm>

namespace kelvo::pim {
namespace {

// The extra e-mail addresses and phone numbers of another card of the same person.
void unify(Contact& person, const VCard& card) {
  auto addNew = [](std::vector<std::string>& into, const std::vector<std::string>& from) {
    for (const std::string& value : from) {
      // Compared character for character, so one number written two ways is kept twice.
      if (std::find(into.begin(), into.end(), value) == into.end()) into.push_back(value);
    }
  };
  addNew(person.emails, card.emails);
  addNew(person.phones, card.phones);
  if (!person.fullName) person.fullName = fullName(card);
  if (person.organization.empty()) person.organization = card.organization;
}

}  // namespace

void People::add(const VCard& card) {
  if (auto known = byUid_.find(card.uid); !card.uid.empty() && known != byUid_.end()) {
    unify(people_[known->second], card);
    return;
  }
  // The index is read before the push_back below, so it names the entry about to be added.
  if (!card.uid.empty()) byUid_[card.uid] = people_.size();
  people_.push_back({fullName(card), card.organization, card.emails, card.phones});
}

}  // namespace kelvo::pim
