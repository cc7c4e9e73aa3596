#pragma once
// The relay between the browser and the desktop app once the handshake has
// succeeded: browser frames become app lines, app lines become browser
// frames. The first direction to end decides how the bridge ends.
// Thread contract: runs each direction on its own thread; standard output is
// written only through the shared FrameWriter, the socket only by the
// browser-to-app direction.

#include <memory>

#include "native-host/framing.h"
#include "native-host/line_reader.h"
#include "native-host/outcome.h"

namespace kelvo::bridge {

// Largest line the bridge takes from the app; longer lines end the relay
// (lines over 1 MiB are already replaced before they reach the browser).
inline constexpr std::size_t maxAppLine = 32 * 1024 * 1024;

// Returns the first end: done when either side closed cleanly, else its error.
// The direction still running is left behind, holding what it uses; the
// process ends right after.
Outcome relay(std::shared_ptr<FrameReader> browserIn, std::shared_ptr<FrameWriter> browserOut, int appWriter,
              std::shared_ptr<LineReader> appReader);

}  // namespace kelvo::bridge
