// "contacts" through the binary, and the vCard reading behind it.

#include <gtest/gtest.h>

#include "tests/pim/pim_process.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

// Fills a store with vCard files and asks the binary's "contacts" operation for people, comparing
// its JSON answers. Access is checked first, then the query is trimmed and its length checked, and
// only then are cards matched by name, e-mail address or phone number. The cards in Book cover the
// forms a reader has to cope with, and the tests rely on their exact names, addresses and numbers,
// so a change to one card can alter the results of several tests.
std::string card(const std::string& lines) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n"; }

// The address book that every test here builds afresh. Changing access.json later in a test takes
// effect on the next request.
struct Book : PimStore {
  Book() {
    write("access.json", R"({"contacts":"fullAccess"})");
    // Seven addresses, to go past the five an answer lists; one has a group prefix and mixed case.
    // The comma in ORG is escaped, so it belongs to the name, while the semicolon starts the next
    // part.
    write("contacts/personal/ana.vcf",
          card("UID:ana\r\nFN:Ána Maria L\xC3\xB3pez\r\nN:L\xC3\xB3pez;Ána;Maria;;\r\nORG:Acme\\, Inc.;Sales\r\n"
               "item1.EMAIL;TYPE=work:Ana@Example.com\r\nEMAIL:a2@x.org\r\nEMAIL:a3@x.org\r\nEMAIL:a4@x.org\r\n"
               "EMAIL:a5@x.org\r\nEMAIL:a6@x.org\r\nEMAIL:a7@x.org\r\nTEL;TYPE=cell:+49 30 1234567\r\n"));
    // A line that starts with white space continues the one before. Unfolding removes only the
    // first of the two spaces, which leaves "Bob Stone".
    write("contacts/personal/bob.vcf",
          card("UID:bob\r\nFN:Bob\r\n  Stone\r\nTEL:030 555 0100\r\nNOTE:folded lines continue\r\n"));
    // Has the same UID as the card above in another address book, so both must count as one
    // person.
    write("contacts/work/ana-again.vcf", card("UID:ana\r\nFN:Ana Lopez\r\nEMAIL:ana@work.example\r\n"));
    // In quoted-printable text a "=" at the end of a line joins it to the next one, so the name is
    // "Zürich Office" although "Office" is not indented.
    write("contacts/work/old.vcf",
          "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Z=C3=BCrich =\r\nOffice\r\n"
          "TEL;WORK:+41 44 000 00 00\r\nEND:VCARD\r\n");
    // A line without a colon spoils the whole card: neither "broken" nor "ana" may find it.
    write("contacts/work/broken.vcf", "BEGIN:VCARD\r\nthis line is no property\r\nFN:Broken Ana\r\nEND:VCARD\r\n");
    // FC is ü in ISO-8859-1, written once as =FC and once as a raw byte; both need converting to
    // UTF-8.
    write("contacts/work/latin1.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                                      "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\r\n"
                                      "N;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\r\nEND:VCARD\r\n");
    write("contacts/work/no-fn.vcf", card("UID:jane\r\nN:Doe;Jane;Q.;Dr.;\r\nEMAIL:jane@doe.example\r\n"));
    for (int i = 0; i < 12; ++i) write("contacts/work/many" + std::to_string(10 + i) + ".vcf", card("FN:Many Person " + std::to_string(i) + "\r\n"));
  }
  // The query is taken as any JSON value, so that tests can send a number; `extra` adds or
  // replaces fields of the request.
  Json search(Json query, Json extra = Json::object()) const {
    Json request = {{"op", "contacts"}, {"query", query}};
    request.update(extra);
    return askFor(request);
  }
};

// Takes a successful answer only: on a const Json, operator[] needs the key to exist.
std::vector<std::string> names(const Json& answer) {
  std::vector<std::string> found;
  for (const Json& person : answer["payload"]["people"]) found.push_back(person["name"]);
  return found;
}

TEST(Contacts, ChecksAccessThenTheQuery) {
  Book book;
  const Json badQuery = {{"ok", false}, {"error", {{"code", "BAD_PARAMS"}, {"message", "query is needed (at most 100 characters)"}}}};
  EXPECT_EQ(book.search(std::string(101, 'q')), badQuery);
  EXPECT_EQ(book.search("  \t "), badQuery);
  EXPECT_EQ(book.search(5), badQuery);
  // 103 characters as sent, but 100 after trimming, which is still allowed.
  EXPECT_EQ(book.search("  " + std::string(100, 'q') + "\t")["ok"], true) << "trimmed first";
  EXPECT_EQ(book.search("\u3000"), badQuery) << "an ideographic space is white space";
  EXPECT_EQ(names(book.search("\u00a0Bob\u00a0")), std::vector<std::string>{"Bob Stone"}) << "no-break spaces trimmed";
  EXPECT_EQ(names(book.search("Doe")), std::vector<std::string>{"Jane Q. Doe"}) << "a card without FN is named from N";
  EXPECT_EQ(names(book.search("J\u00fcrgen")), std::vector<std::string>{"J\u00fcrgen M\u00fcller"}) << "from ISO-8859-1";
  book.write("access.json", R"({"contacts":"denied"})");
  // The request has no query either, so getting PERMISSION_NEEDED and not BAD_PARAMS shows that
  // access is checked first.
  EXPECT_EQ(book.askFor({{"op", "contacts"}})["error"],
            Json({{"code", "PERMISSION_NEEDED"},
                  {"message", "Kelvo is not allowed to use Contacts on this computer: turn it on in Kelvo (This "
                              "computer) and allow it in System Settings \u203a Privacy & Security \u203a Contacts"}}));
}

// Words of a query match the beginnings of words in a name, without regard to case or accents: "ma
// lop" finds Maria López, "aria" finds nobody. For phones, +49 30 1234567 and 030 1234567 both end
// in 301234567 and find the same card, whereas 1234567 alone is too little.
TEST(Contacts, SearchesByTheShapeOfTheQuery) {
  Book book;
  struct {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"ana", {"Ána Maria López"}},
      {"ma lop", {"Ána Maria López"}},
      {"aria", {}},
      {"ANA@example.COM", {"Ána Maria López"}},
      {"x@ana", {}},
      {"+49 (30) 1234567", {"Ána Maria López"}},
      {"030 1234567", {"Ána Maria López"}},
      {"+49 30 555 0100", {"Bob Stone"}},
      {"30 1234567", {"Ána Maria López"}},
      {"1234567", {}},
      {"1234", {}},
      {"12a45", {}},
      {"zurich", {"Zürich Office"}},
      {"broken", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(book.search(c.query)), c.found) << c.query;
}

TEST(Contacts, ListsAFewFactsOfAFewPeople) {
  Book book;
  Json ana = book.search("ana")["payload"]["people"][0];
  EXPECT_EQ(ana["organization"], "Acme, Inc.");
  EXPECT_EQ(ana["emails"], Json({"Ana@Example.com", "a2@x.org", "a3@x.org", "a4@x.org", "a5@x.org"}));
  EXPECT_EQ(ana["phones"], Json({"+49 30 1234567"}));
  Json bob = book.search("bob")["payload"]["people"][0];
  EXPECT_FALSE(bob.contains("organization"));
  EXPECT_EQ(book.search("ana@work.example")["payload"]["people"].size(), 1u) << "the same UID is one person";

  // Without a limit, or with one that is not a whole number, ten of the twelve people come back. 0
  // and -5 are raised to 1. `more` says whether matches were left out, so a limit of exactly 12
  // gives false.
  struct {
    Json limit;
    std::size_t people;
    bool more;
  } limits[] = {{nullptr, 10, true}, {0, 1, true}, {-5, 1, true}, {50, 12, false}, {5.5, 10, true}, {"5", 10, true}, {12, 12, false}};
  for (const auto& c : limits) {
    Json extra = c.limit.is_null() ? Json::object() : Json{{"limit", c.limit}};
    Json answer = book.search("many", extra);
    EXPECT_EQ(answer["payload"]["people"].size(), c.people) << c.limit;
    EXPECT_EQ(answer["payload"]["more"], c.more) << c.limit;
  }
}

}  // namespace
}  // namespace kelvo::test
