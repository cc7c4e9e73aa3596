#pragma once
// Installs a simulated desktop in the test process, for code that the
// binary cannot reach through a request yet.

#include <memory>

#include <nlohmann/json.hpp>

#include "computer/platform/platform.h"
#include "computer/platform/sim/sim_platform.h"
#include "tests/support/child_process.h"

namespace kelvo::test {

class SimDesktop {
 public:
  explicit SimDesktop(const nlohmann::json& world) {
    change(world);
    platform::installPlatform(std::make_unique<platform::SimPlatform>(directory_.file("world.json")));
  }
  // The next platform call sees the new world.
  void change(const nlohmann::json& world) { directory_.write("world.json", world.dump()); }

 private:
  TemporaryDirectory directory_;
};

}  // namespace kelvo::test
