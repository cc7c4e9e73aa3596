// kelvo-native-host through its standard input and output, against the test peer.

#include <gtest/gtest.h>

#include "tests/native-host/bridge_fixture.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Each test starts the bridge through the fixture, mostly against a test peer whose options choose
// how the app's half of the handshake goes, and reads what the browser would get. A handshake that
// succeeds puts this frame first; one that fails puts a single error frame there and ends with
// status 1 and one line on standard error. The peer's handshake.log shows what the bridge told the
// app, including the origin taken from its arguments. The last two tests cover starts without an
// app to talk to and an app that stays silent.
const std::string appHello = R"({"type":"app-hello"})";

// The dump is compact with sorted keys, so BUSY gives {"code":"BUSY","type":"error"}; the tests
// compare it byte for byte.
std::string errorFrame(const std::string& code) { return Json{{"code", code}, {"type", "error"}}.dump(); }

TEST(BridgeHandshake, EndsAsTheAppAnswers) {
  struct {
    const char* name;
    std::vector<std::string> peer;
    std::string frame;
    std::string error;  // empty: the relay starts
  } cases[] = {
      {"a well-behaved app", {}, appHello, ""},
      {"replies split into single bytes", {"--split"}, appHello, ""},
      {"keys in another case", {"--mode", "upper-keys"}, appHello, ""},
      {"a hello of exactly 4096 bytes", {"--mode", "pad-hello", "--pad", "4096"}, appHello, ""},
      {"a hello of 4097 bytes", {"--mode", "pad-hello", "--pad", "4097"}, errorFrame("APP_NOT_RUNNING"),
       "handshake line too long"},
      {"refused with a code", {"--mode", "refuse", "--code", "BUSY"}, errorFrame("BUSY"), "refused by the app: BUSY"},
      {"refused without a code", {"--mode", "refuse"}, errorFrame("REFUSED"), "refused by the app: "},
      {"refused after the proof", {"--mode", "refuse-after-proof", "--code", "ORIGIN"}, errorFrame("ORIGIN"),
       "refused by the app: ORIGIN"},
      {"refused after the proof without a code", {"--mode", "refuse-after-proof"}, errorFrame("REFUSED"),
       "refused by the app: "},
      {"a wrong proof", {"--mode", "wrong-proof"}, errorFrame("NOT_KELVO"), "the other side is not the Kelvo app"},
      {"the right proof in capitals", {"--mode", "upper-proof"}, errorFrame("NOT_KELVO"),
       "the other side is not the Kelvo app"},
      {"a 15-character nonce", {"--mode", "short-nonce"}, errorFrame("NOT_KELVO"), "the other side is not the Kelvo app"},
      {"a reply that is not JSON", {"--mode", "not-json"}, errorFrame("APP_NOT_RUNNING"), "handshake reply is not JSON"},
      {"closed on accepting", {"--mode", "close-on-accept"}, errorFrame("APP_NOT_RUNNING"),
       "the app closed the connection|cannot write to the app: Broken pipe|Connection reset by peer"},
      {"closed after the hello", {"--mode", "close-after-hello"}, errorFrame("APP_NOT_RUNNING"),
       "the app closed the connection"},
      {"closed after the proof", {"--mode", "close-after-proof", "--split"}, errorFrame("APP_NOT_RUNNING"),
       "the app closed the connection"},
  };
  for (const auto& c : cases) {
    Bridge bridge({.peer = c.peer});
    EXPECT_EQ(bridge.nextFrame(), c.frame) << c.name;
    // A relay that has started ends with status 0 once the browser closes its side; after a failed
    // handshake the status is 1.
    bridge.host->closeInput();
    EXPECT_EQ(bridge.host->wait(), c.error.empty() ? 0 : 1) << c.name;
    std::string errors = bridge.host->errorOutput();
    std::vector<std::string> allowed;  // a socket closed at once may fail the hello's write or the reply's read
    // Splits the alternatives at each bar. With "a|bc", from 0 finds the bar at 1 and takes "a";
    // from 2 finds none, so min turns npos into the size, 4, and takes "bc"; from 5 ends the loop.
    // The <= lets an empty error run once, which allows only empty output.
    for (std::size_t from = 0, bar; from <= c.error.size(); from = bar + 1) {
      bar = std::min(c.error.find('|', from), c.error.size());
      allowed.push_back(c.error.empty() ? "" : "kelvo-native-host: " + c.error.substr(from, bar - from) + "\n");
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), errors), allowed.end()) << c.name << ": " << errors;
    EXPECT_EQ(errors.find(bridgeToken), std::string::npos) << c.name;
    EXPECT_EQ(bridge.host->readRest(), "") << c.name << ": exactly one frame";
  }
}

TEST(BridgeHandshake, TellsTheAppTheOriginAndProvesItself) {
  Bridge bridge({});
  ASSERT_EQ(bridge.nextFrame(), appHello);  // the peer refuses a bridge whose proof is wrong
  // The peer logs each line as it takes it and sends ready only after the proof, so once the first
  // frame is here both lines are in the file, hello first.
  std::istringstream log(bridge.file("handshake.log"));
  std::string hello, proof;
  std::getline(log, hello);
  std::getline(log, proof);
  Json helloLine = Json::parse(hello);
  EXPECT_EQ(helloLine["type"], "host-hello");
  EXPECT_EQ(helloLine["origin"], extensionOrigin);
  EXPECT_EQ(helloLine["nonce"].get<std::string>().size(), 32u);
  EXPECT_EQ(hello, Json::parse(hello).dump()) << "compact, keys sorted";
  EXPECT_EQ(Json::parse(proof)["type"], "host-proof");
  // The bridge shows that it knows the token through an HMAC; the token itself must not cross the
  // socket.
  EXPECT_EQ(proof.find(bridgeToken), std::string::npos);
}

// Chromium passes the origin as the first argument, Firefox the manifest's path and then the
// extension's id, so the name must come from a different place in each. Without arguments the
// origin is empty and the handshake still succeeds.
TEST(BridgeHandshake, NamesTheCallerAsEachBrowserPassesIt) {
  struct {
    const char* browser;
    std::vector<std::string> arguments;
    std::string told;
  } cases[] = {
      {"Chromium", {extensionOrigin}, extensionOrigin},
      {"Firefox", {"/home/someone/.mozilla/native-messaging-hosts/app.kelvo.native_host.json", "bridge@kelvo.app"},
       "bridge@kelvo.app"},
      {"nobody", {}, ""},
  };
  for (const auto& c : cases) {
    Bridge bridge({.arguments = c.arguments});
    ASSERT_EQ(bridge.nextFrame(), appHello) << c.browser << ": both proofs cover what the app was told";
    std::istringstream log(bridge.file("handshake.log"));
    std::string hello;
    std::getline(log, hello);
    EXPECT_EQ(Json::parse(hello)["origin"], c.told) << c.browser;
  }
}

TEST(BridgeHandshake, NamesAnOriginThatIsNotUtf8WithReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // A stray byte, a surrogate encoded in UTF-8, and a character cut short.
  Bridge bridge({.arguments = {"chrome-extension://a\xFF" "b\xED\xA0\x80" "c\xE4\xB8"}});
  ASSERT_EQ(bridge.nextFrame(), appHello) << "the app checks both proofs over the text it was told";
  std::istringstream log(bridge.file("handshake.log"));
  std::string hello;
  std::getline(log, hello);
  // The byte FF becomes one replacement. ED cannot be followed by A0 in UTF-8, so ED, A0 and 80
  // are replaced one by one, which makes three. E4 B8 is a valid start of a three-byte character,
  // so the two bytes together become one.
  EXPECT_EQ(Json::parse(hello)["origin"],
            "chrome-extension://a" + replacement + "b" + replacement + replacement + replacement + "c" + replacement);
}

TEST(BridgeStart, ReportsAMissingOrBadConfigurationAndAnAbsentApp) {
  struct {
    const char* name;
    std::string config;  // empty: no file
    bool peer;
    std::string error;
  } cases[] = {
      {"no native.json", "", false, "/native.json: No such file or directory"},
      {"not JSON", "{", false, "bad native.json"},
      {"empty token", Json{{"endpoint", Bridge::socketPath()}, {"token", ""}}.dump(), false, "bad native.json"},
      {"token that is not text", Json{{"endpoint", Bridge::socketPath()}, {"token", 5}}.dump(), false,
       "bad native.json"},
      {"no app listening", Json{{"endpoint", "/nonexistent/app.sock"}, {"token", "t"}}.dump(), false,
       "dial /nonexistent/app.sock: No such file or directory"},
  };
  for (const auto& c : cases) {
    Bridge bridge({.withPeer = c.peer, .config = c.config});
    EXPECT_EQ(bridge.nextFrame(), errorFrame("APP_NOT_RUNNING")) << c.name;
    EXPECT_EQ(bridge.host->wait(), 1) << c.name;
    std::string errors = bridge.host->errorOutput();
    // Only the start and the end are compared, because the directory in front of /native.json is
    // not part of the table.
    EXPECT_TRUE(errors.starts_with("kelvo-native-host: ") && errors.ends_with(c.error + "\n")) << c.name << ": " << errors;
  }
}

TEST(BridgeHandshake, GivesUpOnASilentAppAfterTenSeconds) {
  Bridge bridge({.peer = {"--mode", "silent"}});
  // The clock starts after the bridge does, so part of the ten seconds may already be gone; hence
  // the lower bound of 9 s, and 20 s of patience for the frame.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge.nextFrame(20s), errorFrame("APP_NOT_RUNNING"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
  EXPECT_EQ(bridge.host->wait(), 1);
  EXPECT_EQ(bridge.host->errorOutput(), "kelvo-native-host: handshake timed out\n");
}

}  // namespace
}  // namespace kelvo::test
