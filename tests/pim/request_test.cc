// kelvo-pim's one request through the binary: malformed input and the access states.

#include <gtest/gtest.h>

#include "tests/pim/pim_process.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

// Tests compare the whole response with this object, so an extra member in the answer fails them
// as well.
Json failure(const std::string& code, const std::string& message) {
  return {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

// A request of exactly `size` bytes.
std::string paddedStatus(std::size_t size) {
  // The unpadded request has 24 bytes, and position size() - 2 lies between the quotes of "pad".
  // For 65536 bytes, 65512 letters go in there. A `size` below 24 would wrap the unsigned
  // subtraction.
  std::string request = R"({"op":"status","pad":""})";
  return request.insert(request.size() - 2, size - request.size(), 'x');
}

// Two refusals are told apart: input that is not one object with a string op gets the first
// message, while a well-formed op that matches no known name, case included, gets "unknown op".
TEST(PimRequest, RefusesMalformedInput) {
  const Json malformed = failure("BAD_PARAMS", "one JSON object with an op");
  struct {
    const char* name;
    std::string input;
    Json response;
  } cases[] = {
      {"empty input", "", malformed},
      {"65537 bytes of valid JSON", paddedStatus(65537), malformed},
      {"an array", "[1]", malformed},
      {"a number as op", R"({"op":5})", malformed},
      {"no op", R"({"area":"calendar"})", malformed},
      {"not JSON", "{", malformed},
      {"two objects", R"({"op":"status"} {"op":"status"})", malformed},
      {"nested too deeply", R"({"op":"status","x":)" + std::string(600, '[') + std::string(600, ']') + "}", malformed},
      {"op in another case", R"({"op":"Status"})", failure("BAD_PARAMS", "unknown op")},
      {"an unknown op", R"({"op":"delete"})", failure("BAD_PARAMS", "unknown op")},
  };
  PimStore store;
  for (const auto& c : cases) EXPECT_EQ(store.ask(c.input), c.response) << c.name;
  // Together with the 65537-byte case above, this pins the limit from both sides.
  EXPECT_EQ(store.ask(paddedStatus(65536))["ok"], true) << "exactly 65536 bytes are read";
  // The input also ends in a line feed, so white space after the object must be accepted.
  EXPECT_EQ(store.ask(R"({"op":"status","x":1})" "\n")["ok"], true) << "unknown members are ignored";
}

// The words in the file differ from those in the answer: "fullAccess" becomes "full". A missing
// member is notDetermined, but a present one with an unusable value is denied, as is "writeOnly"
// for contacts, though reminders accept it.
TEST(PimRequest, ReportsTheAccessStatesOfAccessJson) {
  struct {
    const char* name;
    std::string accessJson;  // empty: no file
    Json states;
  } cases[] = {
      {"no file", "", {{"calendar", "notDetermined"}, {"reminders", "notDetermined"}, {"contacts", "notDetermined"}}},
      {"not JSON", "{", {{"calendar", "notDetermined"}, {"reminders", "notDetermined"}, {"contacts", "notDetermined"}}},
      {"every word",
       R"({"calendar":"fullAccess","reminders":"writeOnly","contacts":"restricted"})",
       {{"calendar", "full"}, {"reminders", "writeOnly"}, {"contacts", "restricted"}}},
      {"denied and missing",
       R"({"calendar":"denied","contacts":"fullAccess"})",
       {{"calendar", "denied"}, {"reminders", "notDetermined"}, {"contacts", "full"}}},
      {"unknown words fail closed",
       R"({"calendar":"FullAccess","reminders":true,"contacts":"writeOnly"})",
       {{"calendar", "denied"}, {"reminders", "denied"}, {"contacts", "denied"}}},
      {"explicitly undecided", R"({"calendar":"notDetermined","reminders":"restricted","contacts":"denied"})",
       {{"calendar", "notDetermined"}, {"reminders", "restricted"}, {"contacts", "denied"}}},
  };
  for (const auto& c : cases) {
    // A new store for each row keeps the access.json of one case from reaching the next.
    PimStore store;
    if (!c.accessJson.empty()) store.write("access.json", c.accessJson);
    EXPECT_EQ(store.ask(R"({"op":"status"})"), Json({{"ok", true}, {"payload", c.states}})) << c.name;
    for (const char* area : {"calendar", "contacts"}) {
      // A request answers with the same states as status, so asking must not change them, even
      // where they are undecided.
      EXPECT_EQ(store.askFor(Json{{"op", "request"}, {"area", area}}), Json({{"ok", true}, {"payload", c.states}}))
          << c.name << ", request for " << area;
    }
  }
}

TEST(PimRequest, HasNoStoreWithoutAHome) {
  PimStore store;
  // Both variables have to be overridden: ask() sets XDG_DATA_HOME itself, and the child would
  // otherwise inherit a usable HOME from the test's environment.
  EXPECT_EQ(store.ask(R"({"op":"status"})", {{"XDG_DATA_HOME", ""}, {"HOME", "relative"}})["error"],
            Json({{"code", "FAILED"}, {"message", "there is no store: neither XDG_DATA_HOME nor HOME names a directory"}}));
}

TEST(PimRequest, AsksOnlyForKnownAreas) {
  PimStore store;
  // Reminders are refused here although status reports a state for them.
  for (const Json& request : {Json{{"op", "request"}}, Json{{"op", "request"}, {"area", "Calendar"}},
                              Json{{"op", "request"}, {"area", 1}}, Json{{"op", "request"}, {"area", "reminders"}}}) {
    EXPECT_EQ(store.askFor(request), failure("BAD_PARAMS", "area must be calendar or contacts")) << request;
  }
}

}  // namespace
}  // namespace kelvo::test
