// The "refused" request through the binary: it never fails and counts what it stored.

#include <gtest/gtest.h>

#include "tests/computer/computer_process.h"

namespace kelvo::test {
namespace {

// Gives each case its own helper process and compares the whole answer with the expected counts.
// The simulated world is set when the process starts, so lists stored by one case cannot add to
// the counts of the next.
TEST(RefusedRequest, CountsTheStoredLists) {
  // The expected counts rest on two of these three opening web links: "com.example.a" plus two
  // browsers makes 3, and the app for mailto adds nothing.
  Json browsers = Json::parse(R"([
    {"path": "/Apps/A.app", "info": {"CFBundleIdentifier": "Org.Example.A"}, "opensLinks": ["https", "http"]},
    {"path": "/Apps/B.app", "info": {"CFBundleIdentifier": "org.example.b"}, "opensLinks": ["http"]},
    {"path": "/Apps/Mail.app", "info": {"CFBundleIdentifier": "org.example.mail"}, "opensLinks": ["mailto"]}
  ])");
  struct {
    const char* name;
    bool withBrowsers;
    Json request;
    // One entry that is no string drops its whole list: {"com.example.a", 1} leaves 2, the
    // browsers alone, and {"a", nullptr} leaves 0. The answer is still ok.
    Json payload;
  } cases[] = {
      {"duplicates in any case merge; prefixes keep theirs", false,
       {{"exact", {"x", "X"}}, {"prefix", {"a", "a"}}}, {{"exact", 1}, {"prefix", 2}}},
      {"Unicode lower-casing", false, {{"exact", {"\xC3\x84PP", "\xC3\xA4pp"}}}, {{"exact", 1}, {"prefix", 0}}},
      {"missing members", false, Json::object(), {{"exact", 0}, {"prefix", 0}}},
      {"browsers are added", true, {{"exact", {"com.example.a"}}}, {{"exact", 3}, {"prefix", 0}}},
      {"a browser named by the user counts once", true, {{"exact", {"ORG.EXAMPLE.A"}}}, {{"exact", 2}, {"prefix", 0}}},
      {"exact as a string", true, {{"exact", "com.example.a"}, {"prefix", {"p"}}}, {{"exact", 2}, {"prefix", 1}}},
      {"a list holding a number", true, {{"exact", {"com.example.a", 1}}, {"prefix", {"a", nullptr}}},
       {{"exact", 2}, {"prefix", 0}}},
  };
  for (const auto& c : cases) {
    Computer computer(c.withBrowsers ? Json{{"bundles", browsers}} : Json::object());
    Json request = c.request;
    request["id"] = 1;
    request["op"] = "refused";
    EXPECT_EQ(computer.ask(request), Json({{"id", 1}, {"ok", true}, {"payload", c.payload}})) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::test
