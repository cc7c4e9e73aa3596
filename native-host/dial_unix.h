#pragma once
// The stream connection to the desktop app's unix-domain socket.

#include <string>

#include "native-host/outcome.h"

namespace kelvo::bridge {

// Connects to the socket at `path`; `fd` is the connection on success.
Outcome dialUnix(const std::string& path, int& fd);

}  // namespace kelvo::bridge
