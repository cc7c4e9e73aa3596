#pragma once
// Frames of PipeWire video streams, read in this process: a frame that holds
// pixels, cut to an area and turned into a picture, from a stream opened for
// it or from one kept open between pictures. The connection to PipeWire is
// kept between frames (setting it up and taking it down cost as much as a
// tenth of a picture) and made again, kept streams with it, after any read
// that failed.
// Thread contract: not thread-safe; its owner reads one frame at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "computer/platform/geometry.h"
#include "computer/platform/screen_capture_kit.h"

namespace kelvo::platform {

class PipeWireFrames {
 public:
  PipeWireFrames();
  ~PipeWireFrames();
  PipeWireFrames(const PipeWireFrames&) = delete;
  PipeWireFrames& operator=(const PipeWireFrames&) = delete;

  using Clock = std::chrono::steady_clock;

  // The first frame of a new stream on `node`, the stream then closed. `area`
  // is in the stream's pixels and is cut to the frame; nothing when no frame
  // came before the deadline or the stream's format is not 32-bit RGB.
  std::optional<Image> read(std::uint32_t node, const Rect& area, Clock::time_point deadline);
  // The first frame recorded at or after `notBefore` (each frame carries the
  // time the compositor recorded it) on a stream kept open on `node` between
  // calls and paused in between.
  std::optional<Image> readKept(std::uint32_t node, const Rect& area, Clock::time_point notBefore,
                                Clock::time_point deadline);
  // Closes the stream kept on `node`.
  void close(std::uint32_t node);

  struct Connection;

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace kelvo::platform
