#pragma once
// The whole life of one bridge process: configuration, connection, handshake,
// then the relay until either side closes.

#include <string>
#include <vector>

#include "native-host/outcome.h"

namespace kelvo::bridge {

// Runs the bridge between the browser's `browserIn`/`browserOut` and the
// desktop app. `arguments` are the command-line arguments after the program
// name; the first is the calling origin. An error is what the bridge prints
// before it exits with status 1.
Outcome run(int browserIn, int browserOut, const std::vector<std::string>& arguments);

}  // namespace kelvo::bridge
