#include "native-host/host.h"

#include <filesystem>
#include <memory>

#include <unistd.h>

#include "native-host/config.h"
#include "native-host/dial_unix.h"
#include "native-host/framing.h"
#include "native-host/handshake.h"
#include "native-host/relay.h"

namespace kelvo::bridge {
namespace {

nlohmann::json errorFrame(const std::string& code) { return {{"type", "error"}, {"code", code}}; }

// The browser names the origin; should its bytes not be UTF-8, the app is told
// (and both proofs cover) the same text with U+FFFD in place of the bad bytes.
std::string asUtf8(const std::string& text) {
  return nlohmann::json::parse(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

// The caller the app is told of: Chromium-family browsers pass the extension's
// origin; Firefox passes the path of the manifest it read, then the add-on's id.
std::string caller(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "";
  bool manifestFirst = arguments.size() >= 2 && arguments[0].starts_with('/');
  return asUtf8(manifestFirst ? arguments[1] : arguments[0]);
}

// Closes the connection when the run ends before the relay starts; once it
// relays, the connection lives until the process ends.
struct Connection {
  int fd = -1;
  bool keep = false;
  ~Connection() {
    if (fd >= 0 && !keep) ::close(fd);
  }
};

}  // namespace

Outcome run(int browserIn, int browserOut, const std::vector<std::string>& arguments) {
  std::string executable = executablePath();
  if (executable.empty()) return Outcome::failed("cannot find executable path");
  auto toBrowser = std::make_shared<FrameWriter>(browserOut);

  Config config;
  std::string configPath = (std::filesystem::path(executable).parent_path() / "native.json").string();
  if (Outcome read = readConfig(configPath, config); !read.ok()) {
    toBrowser->writeFrame(errorFrame("APP_NOT_RUNNING"));
    return read;
  }
  Connection app;
  if (Outcome dialed = dialUnix(config.Endpoint, app.fd); !dialed.ok()) {
    toBrowser->writeFrame(errorFrame("APP_NOT_RUNNING"));
    return dialed;
  }

  std::string origin = caller(arguments);
  auto fromApp = std::make_shared<LineReader>(app.fd);
  HandshakeResult shook = handshake(app.fd, *fromApp, config.Token, origin);
  if (!shook.code.empty()) {
    toBrowser->writeFrame(errorFrame(shook.code));
    return Outcome::failed(shook.error);
  }
  if (Outcome told = toBrowser->writeFrame({{"type", "app-hello"}}); !told.ok()) return told;
  app.keep = true;
  return relay(std::make_shared<FrameReader>(browserIn), toBrowser, app.fd, fromApp);
}

}  // namespace kelvo::bridge
