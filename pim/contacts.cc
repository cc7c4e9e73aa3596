/*
 * Answers a contact search: it checks access, cleans the query, guesses from its characters which
 * field to search, and shapes the matches into JSON. Access is checked before the parameters, so
 * without it even a bad query is answered with PERMISSION_NEEDED.
 */
#include "pim/contacts.h"

#include <cmath>
#include <regex>

#include "common/characters.h"
#include "common/failure.h"
#include "common/json_members.h"
#include "common/unicode_text.h"
#include "pim/access.h"

namespace kelvo::pim {
namespace {

using Json = nlohmann::json;

constexpr std::size_t mostQueryCharacters = 100;
constexpr int defaultLimit = 10;
constexpr int largestLimit = 20;
constexpr std::size_t listedPerContact = 5;  // e-mail addresses and phone numbers each

std::string trimmedQuery(const Json& request) {
  const std::string* given = textMember(request, "query");
  std::string query(trimmedHorizontally(given ? *given : ""));
  // The length is taken after trimming and in characters, not bytes, so accented letters do not
  // use up the limit faster.
  if (query.empty() || characterCount(query) > mostQueryCharacters) {
    throw Failure("BAD_PARAMS", "query is needed (at most 100 characters)");
  }
  return query;
}

int limitOf(const Json& request) {
  // Clamping happens in 64 bits, before the cast, so a huge number cannot wrap: 5000000000 gives
  // 20, 0 gives 1 and a missing limit gives 10.
  return static_cast<int>(std::clamp<std::int64_t>(integerMember(request, "limit").value_or(defaultLimit), 1, largestLimit));
}

ContactQuery::Kind kindOf(const std::string& query) {
  // The whole query must match: "555 01" is a phone search, while "5550" is too short and "555
  // Bar" has letters, so both search names.
  static const std::regex phone("^[+0-9 ()-]{5,}$");
  if (query.find('@') != std::string::npos) return ContactQuery::Kind::email;
  if (std::regex_match(query, phone)) return ContactQuery::Kind::phone;
  return ContactQuery::Kind::name;
}

Json firstFive(const std::vector<std::string>& values) {
  // Starting from an array makes a contact without values yield [] rather than null.
  Json listed = Json::array();
  for (std::size_t i = 0; i < values.size() && i < listedPerContact; ++i) listed.push_back(values[i]);
  return listed;
}

}  // namespace

Json contacts(Helper& helper, const Json& request) {
  if (contactsStatus(helper.contactStore) != "full") {
    throw Failure("PERMISSION_NEEDED",
                  "Kelvo is not allowed to use Contacts on this computer: turn it on in Kelvo (This computer) and "
                  "allow it in System Settings \u203a Privacy & Security \u203a Contacts");
  }
  std::string query = trimmedQuery(request);
  auto limit = static_cast<std::size_t>(limitOf(request));
  std::vector<Contact> found = helper.contactStore.unifiedContacts({kindOf(query), query});
  Json people = Json::array();
  for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
    const Contact& contact = found[i];
    Json person = {{"name", contact.fullName.value_or("")}, {"emails", firstFive(contact.emails)},
                   {"phones", firstFive(contact.phones)}};
    if (!contact.organization.empty()) person["organization"] = contact.organization;
    people.push_back(std::move(person));
  }
  // With a limit of 10, 12 matches give 10 people and more as true; exactly 10 matches give false.
  return {{"people", people}, {"more", found.size() > limit}};
}

}  // namespace kelvo::pim
