// Permission and screen-state answers on simulated desktops, and the world file itself.

#include <gtest/gtest.h>

#include "tests/computer/computer_process.h"

namespace kelvo::test {
namespace {

// The expectation on "ok" does not stop the test. After a failed answer the non-const operator[]
// yields null for the missing payload, and the caller's comparison then fails too.
Json payloadOf(Computer& computer, const char* op) {
  Json answer = computer.ask({{"id", 1}, {"op", op}});
  EXPECT_EQ(answer["ok"], true) << answer;
  return answer["payload"];
}

// A null session leaves the key out of the world, which is how a test gets a desktop without any
// session dictionary. Version 14.0 is the lowest that counts as available.
Json grantedWorld(Json session) {
  Json world = {{"os", "14.0"},
                {"permissions", {{"accessibility", {{"granted", true}}}, {"screenRecording", {{"granted", true}}}}}};
  if (!session.is_null()) world["session"] = std::move(session);
  return world;
}

// Without a usable dictionary the screen counts as locked. With one, it is locked if the lock flag
// is true or the console flag is false. Flags that are not booleans are ignored: a lock flag of 1
// does not lock, and neither does a console flag of 0.
TEST(Permissions, LockedFollowsEveryShapeOfTheSession) {
  struct {
    const char* name;
    // JSON keys are always text, so "$entries" spells a dictionary as key and value pairs, here
    // with the number 1 as a key. That one key makes the whole dictionary unusable, and the screen
    // is locked although the console flag is true.
    Json session;
    bool locked;
  } cases[] = {
      {"no session dictionary", nullptr, true},
      {"not a dictionary", Json::array({true}), true},
      {"a key that is not text", {{"$entries", {{1, false}, {"kCGSSessionOnConsoleKey", true}}}}, true},
      {"neither entry", Json::object(), false},
      {"on the console", {{"kCGSSessionOnConsoleKey", true}}, false},
      {"not on the console", {{"kCGSSessionOnConsoleKey", false}}, true},
      {"locked", {{"CGSSessionScreenIsLocked", true}, {"kCGSSessionOnConsoleKey", true}}, true},
      {"unlocked and on the console", {{"CGSSessionScreenIsLocked", false}, {"kCGSSessionOnConsoleKey", true}}, false},
      {"locked flag as a number", {{"CGSSessionScreenIsLocked", 1}}, false},
      {"locked flag as text, not on the console", {{"CGSSessionScreenIsLocked", "yes"}, {"kCGSSessionOnConsoleKey", false}}, true},
      {"console flag as a number", {{"kCGSSessionOnConsoleKey", 0}}, false},
  };
  for (const auto& c : cases) {
    Computer computer(grantedWorld(c.session));
    EXPECT_EQ(payloadOf(computer, "status"), Json({{"screen", "full"}, {"available", true}, {"locked", c.locked}}))
        << c.name;
  }
}

TEST(Permissions, AnswersFromThePermissionsAndTheSystemVersion) {
  struct {
    const char* name;
    Json world;
    // The expected payloads stand in the order in which the loop asks for them. A missing grant
    // reads "notDetermined" as a status but "denied" as the answer to a request.
    Json status, request, axStatus, axRequest;
  } cases[] = {
      {"nothing granted, prompts refused",
       {{"os", "13.6.1"}, {"session", Json::object()}},
       {{"screen", "notDetermined"}, {"available", false}, {"locked", false}},
       {{"screen", "denied"}}, {{"accessibility", "notDetermined"}}, {{"accessibility", "denied"}}},
      {"both granted on the oldest recent system",
       grantedWorld(Json::object()),
       {{"screen", "full"}, {"available", true}, {"locked", false}},
       {{"screen", "full"}}, {{"accessibility", "full"}}, {{"accessibility", "full"}}},
      {"a later major version",
       {{"os", "26"}, {"permissions", {{"screenRecording", {{"granted", true}}}}}},
       {{"screen", "full"}, {"available", true}, {"locked", true}},
       {{"screen", "full"}}, {{"accessibility", "notDetermined"}}, {{"accessibility", "denied"}}},
  };
  // The version "26" has no minor part and still counts as later than 14. That world has no
  // session, hence its locked screen.
  for (auto& c : cases) {
    Computer computer(c.world);
    EXPECT_EQ(payloadOf(computer, "status"), c.status) << c.name;
    EXPECT_EQ(payloadOf(computer, "request"), c.request) << c.name;
    EXPECT_EQ(payloadOf(computer, "ax-status"), c.axStatus) << c.name;
    EXPECT_EQ(payloadOf(computer, "ax-request"), c.axRequest) << c.name;
  }
}

TEST(Permissions, APromptTheUserAcceptsCountsFromTheNextCheck) {
  Computer computer(Json::parse(R"({"permissions": {"accessibility": {"granted": false, "prompt": "grant"},
                                                     "screenRecording": {"granted": false, "prompt": "grant"}}})"));
  EXPECT_EQ(payloadOf(computer, "status")["screen"], "notDetermined");
  // The simulated user accepts, but the request itself still answers "denied"; the grant shows
  // when the same process asks for the status again. Accepting one prompt does not grant the other
  // permission, so both are walked through.
  EXPECT_EQ(payloadOf(computer, "request")["screen"], "denied");
  EXPECT_EQ(payloadOf(computer, "status")["screen"], "full");
  EXPECT_EQ(payloadOf(computer, "ax-request")["accessibility"], "denied");
  EXPECT_EQ(payloadOf(computer, "ax-status")["accessibility"], "full");
}

TEST(Permissions, WithoutADesktopEverythingFailsClosed) {
  // No world is given, so the answers are the most restrictive ones: nothing granted and the
  // screen locked.
  Computer computer;
  EXPECT_EQ(payloadOf(computer, "status"), Json({{"screen", "notDetermined"}, {"available", false}, {"locked", true}}));
  EXPECT_EQ(payloadOf(computer, "ax-request"), Json({{"accessibility", "denied"}}));
  Json capture = computer.ask({{"id", 2}, {"op", "capture"}});
  EXPECT_EQ(capture["error"]["code"], "UNAVAILABLE");
  EXPECT_EQ(capture["error"]["message"], "macOS 14 or later is needed");
}

TEST(Permissions, SeesAWorldChangedBetweenRequests) {
  Computer computer(grantedWorld(Json::object()));
  EXPECT_EQ(payloadOf(computer, "status")["locked"], false);
  computer.changeWorld(grantedWorld({{"CGSSessionScreenIsLocked", true}}));
  EXPECT_EQ(payloadOf(computer, "status")["locked"], true);
  // The new world replaces the old one entirely, so the permissions and the session are gone along
  // with the version.
  computer.changeWorld({{"os", "13.0"}});
  EXPECT_EQ(computer.ask({{"id", 3}, {"op", "windows"}})["error"]["code"], "UNAVAILABLE");
}

TEST(WorldFile, AFileThatCannotBeUsedStopsTheHelperWithOneLine) {
  struct {
    const char* name;
    std::string content;  // empty: no file at all
    std::string problem;
  } cases[] = {
      {"missing file", "", "cannot be read"},
      {"not JSON", "{", "not JSON"},
      {"not an object", "[]", "world: must be an object"},
      {"unknown key", R"({"oss":"14.0"})", "world: unknown key \"oss\""},
      {"bad version", R"({"os":"fourteen"})", "os: must be a version such as \"14.2\""},
      {"permission not a flag", R"({"permissions":{"accessibility":{"granted":"yes"}}})",
       "permissions.accessibility.granted: must be true or false"},
      {"bad prompt", R"({"permissions":{"screenRecording":{"prompt":"maybe"}}})",
       "permissions.screenRecording.prompt: must be \"grant\" or \"deny\""},
      {"bad bytes", R"({"session":{"k":{"$data":"abc"}}})", "$data: must be an even number of hexadecimal digits"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that the missing file cannot be one left by another case.
    TemporaryDirectory directory;
    if (!c.content.empty()) directory.write("world.json", c.content);
    ChildProcess helper(KELVO_COMPUTER_PATH, {}, {{"KELVO_WORLD", directory.file("world.json")}});
    // With its input closed, a helper that accepted the world by mistake would have no requests to
    // wait for, and the wait below should not hang.
    helper.closeInput();
    EXPECT_EQ(helper.wait(), 1) << c.name;
    EXPECT_EQ(helper.readRest(), "") << c.name;
    // The complete error output is compared, so a second line or a different path fails the case.
    // Standard output must stay empty, since answers to requests belong there.
    EXPECT_EQ(helper.errorOutput(),
              "kelvo-computer: world " + directory.file("world.json") + ": " + c.problem + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace kelvo::test
