#pragma once
// A bridge between a scripted browser (the test) and the test peer: the real
// kelvo-native-host, started through a symbolic link in a directory that
// holds its native.json.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace kelvo::test {

inline const std::string bridgeToken = "s3cret-token-for-tests";
inline const std::string extensionOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

// A native-messaging frame: the body's length as 32-bit little-endian, then the body.
inline std::string frame(std::string_view body) {
  auto length = static_cast<std::uint32_t>(body.size());
  std::string bytes{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF),
                    static_cast<char>(length >> 16 & 0xFF), static_cast<char>(length >> 24 & 0xFF)};
  return bytes.append(body);
}

struct BridgeSetup {
  std::vector<std::string> peer;        // the test peer's options
  bool withPeer = true;                 // false: nobody listens
  std::optional<std::string> config;    // native.json; none: the default; empty: no file
  std::optional<std::string> appSends;  // bytes the app sends after "ready"
  std::vector<std::string> arguments = {extensionOrigin};  // as a Chromium-family browser starts the bridge
};

class Bridge {
 public:
  // Starts the peer, writes native.json and starts the bridge.
  explicit Bridge(BridgeSetup setup) {
    std::filesystem::create_symlink(KELVO_NATIVE_HOST_PATH, directory.file("kelvo-native-host"));
    std::string config = setup.config.value_or(defaultConfig());
    if (!config.empty()) directory.write("native.json", config);
    if (setup.withPeer) {
      std::vector<std::string> arguments{"--socket", socketPath(), "--token", bridgeToken, "--log",
                                         directory.file("handshake.log"), "--record", directory.file("relayed")};
      if (setup.appSends) {
        directory.write("send", *setup.appSends);
        arguments.insert(arguments.end(), {"--send", directory.file("send")});
      }
      arguments.insert(arguments.end(), setup.peer.begin(), setup.peer.end());
      peer = std::make_unique<ChildProcess>(KELVO_TEST_PEER_PATH, arguments);
      peer->readLine();  // "listening"
    }
    host = std::make_unique<ChildProcess>(directory.file("kelvo-native-host"), setup.arguments);
  }

  static std::string socketPath() { return socketDirectory() + "/app.sock"; }
  static std::string defaultConfig() {
    return nlohmann::json{{"endpoint", socketPath()}, {"token", bridgeToken}}.dump();
  }

  // The next frame's body from the bridge, or nothing.
  std::optional<std::string> nextFrame(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto word = host->readBytes(4, timeout);
    if (!word) return std::nullopt;
    std::uint32_t length = static_cast<unsigned char>((*word)[0]) | static_cast<unsigned char>((*word)[1]) << 8 |
                           static_cast<unsigned char>((*word)[2]) << 16 |
                           static_cast<std::uint32_t>(static_cast<unsigned char>((*word)[3])) << 24;
    return host->readBytes(length);
  }

  std::string file(const std::string& name) const {
    std::ifstream in(directory.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TemporaryDirectory directory;
  std::unique_ptr<ChildProcess> peer;
  std::unique_ptr<ChildProcess> host;

 private:
  // Socket paths must be short; the directory is made per process.
  static const std::string& socketDirectory() {
    static TemporaryDirectory sockets;
    return sockets.path();
  }
};

}  // namespace kelvo::test
