// Signers decided from code signatures on a simulated desktop, and their cache.

#include "computer/protocol/identity.h"

#include <gtest/gtest.h>

#include "tests/computer/sim_desktop.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

// Forty hexadecimal digits, so 20 bytes once decoded.
const std::string hash20 = "00112233445566778899aabbccddeeff01234567";

// A null code leaves the entry out altogether, which is how a process without a code object is
// simulated. The bundle name is made from the pid, so no two entries share one.
Json app(int pid, Json code) {
  Json entry = {{"pid", pid}, {"bundle", "com.example.app" + std::to_string(pid)}};
  if (!code.is_null()) entry["code"] = std::move(code);
  return entry;
}

// The team is passed as Json so that a row can give a number in place of text, and the leaf is
// separate so that the two can disagree. The hash is wrapped in "$data" to count as bytes; plain
// text in that place yields no hash.
Json signedBy(const Json& team, const char* leaf, const char* anchor = "appleGeneric") {
  return {{"valid", true},
          {"anchor", anchor},
          {"leafOU", leaf},
          {"signing", {{"teamid", team}, {"unique", {{"$data", hash20}}}}}};
}

// An invalid signature is settled first, then the platform's own anchor, then the team, and what
// is left is ad hoc. A team is accepted if it is a non-empty text of letters and digits, the
// anchor is right and the leaf names the same team; otherwise the signer falls back to "adhoc:"
// with the hash, or "adhoc:none" without one.
TEST(Identity, DecidesTheSignerInOrder) {
  // The quotation marks would close the quoted name in a requirement and add a second condition,
  // one that the leaf EVIL meets. The row expects the ad hoc signer.
  const std::string injected = R"(X" or anchor apple generic and certificate leaf[subject.OU] = "EVIL)";
  struct {
    const char* name;
    Json code;
    std::string signer;
  } cases[] = {
      {"no code object", nullptr, "unknown"},
      {"invalid without signing information", {{"valid", false}}, "unsigned:{pid}"},
      {"invalid with signing information", {{"valid", false}, {"signing", {{"unique", {{"$data", "0a0b"}}}}}},
       "invalid:0a0b"},
      {"invalid without a hash", {{"valid", false}, {"signing", {{"teamid", "X"}}}}, "invalid:none"},
      {"invalid with unreadable signing information", {{"valid", false}, {"signing", {1, 2}}}, "unsigned:{pid}"},
      {"apple", {{"valid", true}, {"anchor", "apple"}}, "apple"},
      {"team identifier of capitals and digits", signedBy("ABCDE12345", "ABCDE12345"), "ABCDE12345"},
      {"team identifier with a non-ASCII letter", signedBy("\xC3\x84" "BCDE12345", "\xC3\x84" "BCDE12345"),
       "\xC3\x84" "BCDE12345"},
      {"team identifier with a space", signedBy("ABC DE", "ABC DE"), "adhoc:" + hash20},
      {"team identifier with a quote", signedBy("AB\"C", "AB\"C"), "adhoc:" + hash20},
      {"team identifier that tries to widen the requirement", signedBy(injected, "EVIL"), "adhoc:" + hash20},
      {"empty team identifier", signedBy("", ""), "adhoc:" + hash20},
      {"team identifier that is a number", signedBy(12345, "12345"), "adhoc:" + hash20},
      {"leaf certificate of another team", signedBy("ABCDE12345", "OTHER"), "adhoc:" + hash20},
      {"not anchored at the platform's authority", signedBy("ABCDE12345", "ABCDE12345", "none"), "adhoc:" + hash20},
      {"ad hoc without signing information", {{"valid", true}}, "adhoc:none"},
      {"hash that is not bytes", {{"valid", true}, {"signing", {{"unique", "0a0b"}}}}, "adhoc:none"},
      {"signing information with a key that is not text",
       {{"valid", true}, {"signing", {{"$entries", {{1, 2}, {"unique", {{"$data", "0a"}}}}}}}}, "adhoc:none"},
  };
  Json apps = Json::array();
  // The pid is 1000 plus the row's index, so one desktop serves the whole table and no row is
  // answered from another row's cached record.
  for (std::size_t i = 0; i < std::size(cases); ++i) apps.push_back(app(1000 + static_cast<int>(i), cases[i].code));
  SimDesktop desktop(Json{{"apps", apps}});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    int pid = 1000 + static_cast<int>(i);
    std::string expected = cases[i].signer;
    // The marker is five characters long; in the second row "unsigned:{pid}" becomes
    // "unsigned:1001".
    if (auto at = expected.find("{pid}"); at != std::string::npos) expected.replace(at, 5, std::to_string(pid));
    EXPECT_EQ(identity(pid, "com.example", "Example").signer, expected) << cases[i].name;
  }
}

// The cache is keyed by the pid alone. Later calls get the first record whole, even with another
// bundle and name and after the signature on the desktop has become invalid.
TEST(Identity, KeepsTheFirstRecordPerProcess) {
  SimDesktop desktop(Json{{"apps", {app(2000, signedBy("ABCDE12345", "ABCDE12345"))}}});
  AppIdentity first = identity(2000, "com.first", "First");
  EXPECT_EQ(first, (AppIdentity{"com.first", "ABCDE12345", "First"}));
  desktop.change({{"apps", {app(2000, {{"valid", false}})}}});
  EXPECT_EQ(identity(2000, "com.second", "Second"), first);

  // The pid is not on the desktop yet, and a missing bundle becomes an empty one. This result is
  // kept as well, so a process that is asked about too early stays "unknown".
  EXPECT_EQ(identity(2001, std::nullopt, "Gone"), (AppIdentity{"", "unknown", "Gone"}));
  desktop.change({{"apps", {app(2001, {{"valid", true}, {"anchor", "apple"}})}}});
  EXPECT_EQ(identity(2001, "com.back", "Back").signer, "unknown");  // cached like any other
}

// Malformed text gives null and no partial result: trailing words, an open quote, a stray bracket
// or a field other than subject.OU are enough. A plain value such as AB12 may stand without
// quotes.
TEST(Requirement, CompilesOnlyWellFormedTexts) {
  SimDesktop desktop(Json::object());
  for (const char* text : {"anchor apple", "anchor apple generic", "anchor apple generic and certificate leaf[subject.OU] = \"AB12\"",
                           "(anchor apple) or !anchor apple generic", "certificate leaf[subject.OU] = AB12"}) {
    EXPECT_NE(requirement(text), nullptr) << text;
  }
  for (const char* text : {"", "anchor", "anchor apple generic and", "certificate leaf[subject.OU] = \"AB", "anchor apple)",
                           "certificate leaf[subject.CN] = \"A\"", "anchor apple \"x\"", "anchor apple; rm"}) {
    EXPECT_EQ(requirement(text), nullptr) << text;
  }
}

}  // namespace
}  // namespace kelvo::test
