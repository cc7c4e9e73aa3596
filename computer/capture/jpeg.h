#pragma once
// Fitting a picture into a JPEG for the assistant: at most `maxSide` pixels on
// its longer side and at most 1,000,000 bytes, shrinking it in rounds and
// compressing harder until it fits.
// Thread contract: any thread.

#include <optional>
#include <string>

#include "computer/platform/screen_capture_kit.h"

namespace kelvo {

struct Jpeg {
  std::string data;
  int width = 0;
  int height = 0;
};

std::optional<Jpeg> jpeg(const platform::Image& image, int maxSide);

}  // namespace kelvo
