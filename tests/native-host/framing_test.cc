// Frames from the browser, through the real bridge to the app.

#include <thread>

#include <gtest/gtest.h>

#include "tests/native-host/bridge_fixture.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Writes framed messages to the bridge's input and compares what the peer recorded on the app's
// side. A frame is a four-byte length, lowest byte first as built here, and then the body; the app
// gets the body unchanged plus a newline. A bad frame ends the bridge with status 1, but the good
// frames before it must still arrive. Bodies may hold up to 67108864 bytes, and that limit is
// tested from both sides.
std::string lengthWord(std::uint32_t length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF), static_cast<char>(length >> 16 & 0xFF),
          static_cast<char>(length >> 24)};
}

// Waits until the peer has recorded `size` bytes, or a while.
std::string relayedBytes(Bridge& bridge, std::size_t size) {
  std::string got;
  // The peer may still be writing its record after the bridge has ended, so this polls up to 500
  // times, 10 ms apart, about five seconds. A short result is returned as it is and fails the
  // caller's comparison; a size of 0 returns after the first read.
  for (int tries = 0; tries < 500 && (got = bridge.file("relayed")).size() < size; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  return got;
}

TEST(BrowserFrames, PassValidBodiesAndStopAtBadOnes) {
  struct {
    const char* name;
    std::string input;
    std::string relayed;  // what the app receives
    std::string error;    // empty: a clean end, status 0
  } cases[] = {
      {"one byte", frame("1"), "1\n", ""},
      {"surrounding white space passed byte for byte", frame("  {\"a\":1}\n"), "  {\"a\":1}\n\n", ""},
      {"two frames in a row", frame("{\"id\":1}") + frame("[true]"), "{\"id\":1}\n[true]\n", ""},
      {"a length of zero", frame("1") + lengthWord(0), "1\n", "message of 0 bytes"},
      {"one byte over 64 MiB", lengthWord(67108865), "", "message of 67108865 bytes"},
      {"the largest length word", std::string(4, '\xFF'), "", "message of 4294967295 bytes"},
      {"a truncated length word", frame("2") + "\x05\x00", "2\n", "unexpected end of input"},
      {"a truncated body", frame("{\"id\":1}").substr(0, 8), "", "unexpected end of input"},
      {"a 64 MiB body that ends after 200 kB", lengthWord(67108864) + std::string(200000, ' '), "",
       "unexpected end of input"},
      {"not JSON", frame("{\"id\":"), "", "not JSON"},
      {"two JSON values", frame("1 2"), "", "not JSON"},
      {"text that is not UTF-8", frame("\"\xFF\""), "", "not JSON"},
  };
  for (const auto& c : cases) {
    Bridge bridge({});
    ASSERT_EQ(bridge.nextFrame(), R"({"type":"app-hello"})") << c.name;
    bridge.host->write(c.input);
    bridge.host->closeInput();
    EXPECT_EQ(bridge.host->wait(), c.error.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(bridge.host->errorOutput(), c.error.empty() ? "" : "kelvo-native-host: " + c.error + "\n") << c.name;
    EXPECT_EQ(relayedBytes(bridge, c.relayed.size()), c.relayed) << c.name;
  }
}

TEST(BrowserFrames, AcceptTheLargestBody) {
  Bridge bridge({});
  ASSERT_EQ(bridge.nextFrame(), R"({"type":"app-hello"})");
  // The two quotes count towards the length: 67108862 + 2 = 67108864, the largest body allowed.
  std::string body = "\"" + std::string(67108862, 'a') + "\"";
  ASSERT_EQ(body.size(), 67108864u);
  std::thread writer([&] {
    bridge.host->write(frame(body));
    bridge.host->closeInput();
  });
  EXPECT_EQ(bridge.host->wait(60s), 0);
  writer.join();
  std::string relayed = relayedBytes(bridge, body.size() + 1);
  EXPECT_EQ(relayed.size(), body.size() + 1);
  // EXPECT_TRUE keeps a failure from printing two strings of 64 MiB, as EXPECT_EQ would try to.
  EXPECT_TRUE(relayed == body + "\n");
}

}  // namespace
}  // namespace kelvo::test
