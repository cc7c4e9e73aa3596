// Lines from the app, through the real bridge to the browser, and how the relay ends.

#include <gtest/gtest.h>

#include "tests/native-host/bridge_fixture.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Checks the way from the app to the browser: the peer sends lines after the handshake, and each
// one that is not empty must come out as one frame. A line over 1 MiB is replaced by the error
// built here, which keeps the request's id so that the browser can match it, while a line over the
// far higher hard limit ends the bridge. The later tests run both directions at once and then let
// the browser vanish at different moments. The id is pasted in as raw JSON, so a text id must
// bring its own quotes.
std::string tooLarge(const std::string& id) {
  return R"({"error":{"code":"TOO_LARGE","message":"the message is too large"},"id":)" + id + R"(,"ok":false})";
}

// Builds a JSON line of exactly `size` bytes, newline not counted, by inserting the padding before
// the closing quote and brace. With id 7 the bare line has 17 bytes, so a size of 1048577 adds
// 1048560 letters. The size must not be below the bare length, or the unsigned subtraction wraps
// round.
std::string lineOf(std::size_t size, const std::string& id) {
  std::string line = R"({"id":)" + id + R"(,"pad":""})";
  return line.insert(line.size() - 2, size - line.size(), 'p');
}

// A bridge whose app sends `bytes` after "ready" (in the same write when
// `early`) and then closes.
BridgeSetup appSending(const std::string& bytes, bool early = false) {
  BridgeSetup setup{.peer = {"--close"}, .appSends = bytes};
  if (early) setup.peer.push_back("--early");
  return setup;
}

TEST(AppLines, BecomeFramesAsTheBrowserNeedsThem) {
  // The limit counts the line without its newline: these 1048576 bytes pass, while the row with
  // 1048577 gets the error.
  const std::string mebibyte = lineOf(1048576, "3");
  struct {
    const char* name;
    std::string sent;
    std::vector<std::string> frames;
    bool early;
  } cases[] = {
      {"one line per frame; empty lines skipped", "{\"id\":2,\"ok\":true}\n\n{\"id\":3}\n",
       {"{\"id\":2,\"ok\":true}", "{\"id\":3}"}, false},
      {"carriage return before the newline dropped", "{\"id\":4}\r\n\r\n", {"{\"id\":4}"}, false},
      {"a last line without its newline", "{\"id\":5}\n[6]", {"{\"id\":5}", "[6]"}, false},
      {"lines sent in the same write as ready", "{\"early\":1}\n{\"early\":2}\n", {"{\"early\":1}", "{\"early\":2}"}, true},
      {"exactly 1 MiB passes unchanged", mebibyte + "\n", {mebibyte}, false},
      {"over 1 MiB with a numeric id", lineOf(1048577, "7") + "\n", {tooLarge("7")}, false},
      {"over 1 MiB with a text id", lineOf(2000000, "\"7\"") + "\n", {tooLarge("\"7\"")}, false},
      {"over 1 MiB with an object id", lineOf(2000000, "{\"a\":[1,null]}") + "\n", {tooLarge("{\"a\":[1,null]}")}, false},
      {"over 1 MiB and not JSON", std::string(2 * 1048576, 'x') + "\n", {tooLarge("null")}, false},
      {"over 1 MiB without an id", "[" + std::string(2 * 1048576, '1') + "]\n", {tooLarge("null")}, false},
  };
  for (const auto& c : cases) {
    Bridge bridge(appSending(c.sent, c.early));
    ASSERT_EQ(bridge.nextFrame(), R"({"type":"app-hello"})") << c.name;
    // The frames are read in the order the lines were sent, so a swapped or extra frame fails here
    // or at readRest.
    for (const std::string& expected : c.frames) EXPECT_EQ(bridge.nextFrame(), expected) << c.name;
    EXPECT_EQ(bridge.host->wait(), 0) << c.name << ": the app closing ends the bridge cleanly";
    EXPECT_EQ(bridge.host->readRest(), "") << c.name;
  }
}

TEST(AppLines, OverThirtyTwoMebibytesEndTheBridge) {
  // 32 MiB is 33554432 bytes, one more than the longest line the bridge takes. Unlike a line just
  // over 1 MiB, it gets no error frame.
  Bridge bridge(appSending(std::string(33554432, '1') + "\n"));
  ASSERT_EQ(bridge.nextFrame(), R"({"type":"app-hello"})");
  EXPECT_EQ(bridge.host->wait(30s), 1);
  EXPECT_EQ(bridge.host->errorOutput(), "kelvo-native-host: line longer than 33554431 bytes\n");
  EXPECT_EQ(bridge.host->readRest(), "");
}

TEST(Relay, CarriesAnExchangeBothWays) {
  Bridge bridge({.peer = {"--echo"}});
  ASSERT_EQ(bridge.nextFrame(), R"({"type":"app-hello"})");
  for (int id = 0; id < 50; ++id) {
    std::string message = Json{{"id", id}, {"text", "h\u00e9llo"}}.dump();
    bridge.host->write(frame(message));
    EXPECT_EQ(bridge.nextFrame(), message);
  }
  // The peer answers this with a line holding 1536 * 1024 = 1572864 letters, which is over 1 MiB,
  // so the browser gets the error with the same id and the relay goes on.
  bridge.host->write(frame(R"({"id":"big-one","big":true})"));
  EXPECT_EQ(bridge.nextFrame(), tooLarge("\"big-one\""));
  bridge.host->closeInput();
  EXPECT_EQ(bridge.host->wait(), 0) << "the browser closing ends the bridge cleanly";
  EXPECT_EQ(bridge.host->errorOutput(), "");
}

TEST(Relay, EndsWhenTheBrowserGoesAtAnyStep) {
  std::string manyLines;
  // 2000 lines of 1000 bytes and a newline make 2002000 bytes, so the app is still sending when
  // the browser goes.
  for (int id = 0; id < 2000; ++id) manyLines += lineOf(1000, std::to_string(id)) + "\n";  // more than a socket holds
  struct {
    const char* name;
    BridgeSetup setup;
    bool readHello;  // whether the browser takes the first frame before going
  } cases[] = {
      {"during the handshake", {.peer = {"--split"}}, false},
      {"before the first frame", {}, false},
      {"while the app sends", {.appSends = manyLines}, true},
      {"while the app echoes", {.peer = {"--echo"}}, true},
  };
  for (const auto& c : cases) {
    Bridge bridge(c.setup);
    if (c.readHello) {
      ASSERT_EQ(bridge.nextFrame(), R"({"type":"app-hello"})") << c.name;
    }
    bridge.host->write(frame(R"({"id":1})"));
    // From here on the bridge has nobody to read its frames, so a write to its output can fail; it
    // must end by exiting and not be killed by SIGPIPE.
    bridge.host->closeOutput();
    bridge.host->closeInput();
    std::optional<int> status = bridge.host->wait(20s);
    // This must stay an ASSERT: the next line dereferences the status, which is empty if the
    // bridge did not end in time.
    ASSERT_TRUE(status) << c.name << ": the bridge ends";
    EXPECT_GE(*status, 0) << c.name << ": by itself, not by a signal";
    EXPECT_TRUE(bridge.peer->wait(20s)) << c.name << ": the app sees the connection close";
  }
}

}  // namespace
}  // namespace kelvo::test
