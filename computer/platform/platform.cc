/*
 * Holds the one process-wide backend behind `current()` and swaps it at start-up according to the
 * environment. The slot starts out with a NonePlatform, so a path that installs nothing leaves
 * that backend in place.
 */
#include "computer/platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "computer/platform/linux/linux_platform.h"
#include "computer/platform/none/none_platform.h"
#include "computer/platform/sim/sim_platform.h"

namespace kelvo::platform {
namespace {

std::unique_ptr<Platform>& installed() {
  static std::unique_ptr<Platform> backend = std::make_unique<NonePlatform>();
  return backend;
}

}  // namespace

Platform& current() { return *installed(); }

// The previous backend is destroyed by the assignment, so a reference taken from `current()`
// earlier must not be used afterwards.
void installPlatform(std::unique_ptr<Platform> backend) { installed() = std::move(backend); }

void loadPlatform() {
  const char* world = std::getenv("KELVO_WORLD");
  if (world == nullptr) {
    if (std::unique_ptr<LinuxPlatform> desktop = LinuxPlatform::open()) installPlatform(std::move(desktop));
    return;
  }
  // A variable that is set but empty installs nothing and does not fall back to the desktop.
  if (*world == '\0') return;
  try {
    installPlatform(std::make_unique<SimPlatform>(world));
  } catch (const WorldError& error) {
    std::fprintf(stderr, "kelvo-computer: %s\n", error.what());
    std::exit(1);
  }
}

}  // namespace kelvo::platform
