#pragma once
// The system behind the helper, one interface per framework it relies on.
// The backend is chosen once at start-up: the simulated desktop when
// KELVO_WORLD names a world file; without KELVO_WORLD the real desktop when
// the X display in DISPLAY opens; otherwise the fail-closed `none` backend.
// Thread contract: `current()` may be called from any thread once
// `loadPlatform` or `installPlatform` has returned; the backend lives for the
// rest of the process.

#include <memory>

#include "computer/platform/accessibility.h"
#include "computer/platform/app_kit.h"
#include "computer/platform/c_library.h"
#include "computer/platform/core_graphics.h"
#include "computer/platform/foundation.h"
#include "computer/platform/screen_capture_kit.h"
#include "computer/platform/security.h"

namespace kelvo::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Foundation& foundation() = 0;
  virtual Accessibility& accessibility() = 0;
  virtual CoreGraphics& graphics() = 0;
  virtual AppKit& appKit() = 0;
  virtual Security& security() = 0;
  virtual CLibrary& cLibrary() = 0;
  virtual Carbon& carbon() = 0;
  virtual ScreenCaptureKit& screenCaptureKit() = 0;
};

Platform& current();

// Chooses the backend from the environment. A world file that cannot be used
// ends the process with one line on standard error and status 1.
void loadPlatform();

// Replaces the backend; for tests that run the helper's code in-process.
void installPlatform(std::unique_ptr<Platform> backend);

}  // namespace kelvo::platform
