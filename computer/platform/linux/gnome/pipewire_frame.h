#pragma once
// One frame of a PipeWire video stream, read in this process: the stream's
// first frame that holds pixels, cut to an area and turned into a picture.
// Thread contract: any thread; each call has a connection of its own.

#include <chrono>
#include <cstdint>
#include <optional>

#include "computer/platform/geometry.h"
#include "computer/platform/screen_capture_kit.h"

namespace kelvo::platform {

// `area` is in the stream's pixels and is cut to the frame; nothing when no
// frame came before the deadline or the stream's format is not 32-bit RGB.
std::optional<Image> readPipeWireFrame(std::uint32_t node, const Rect& area,
                                       std::chrono::steady_clock::time_point deadline);

}  // namespace kelvo::platform
