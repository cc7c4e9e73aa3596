#pragma once
// Whether a contact matches a search: names by the start of their words,
// ignoring case and accents; e-mail addresses ignoring case; phone numbers by
// their digits, written with or without the country code.

#include <string>
#include <vector>

#include "pim/store/contact_store.h"
#include "pim/store/vcard.h"

namespace kelvo::pim {

bool matches(const VCard& card, const ContactQuery& query);

}  // namespace kelvo::pim
