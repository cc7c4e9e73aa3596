#pragma once
// native.json, which the desktop app leaves beside the bridge's executable:
// where its socket listens and the secret both sides prove they hold.

#include <string>

#include "native-host/outcome.h"

namespace kelvo::bridge {

struct Config {
  std::string Endpoint;  // path of the desktop app's unix-domain socket
  std::string Token;     // the shared secret; never printed
};

// Reads the file at `path` into `config`.
Outcome readConfig(const std::string& path, Config& config);

// The path of the running executable as the system started it, symbolic
// links left as they are; empty when it cannot be told.
std::string executablePath();

}  // namespace kelvo::bridge
