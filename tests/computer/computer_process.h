#pragma once
// Starts kelvo-computer for black-box tests, with or without a simulated desktop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace kelvo::test {

using Json = nlohmann::json;

// A running helper and the directory that holds its world file.
struct Computer {
  explicit Computer(const std::optional<Json>& world = std::nullopt);

  // Sends one request line and returns the next response line, parsed.
  Json ask(const Json& request);
  // The next response line, parsed; null when none came in time.
  Json next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Replaces the world file; the helper's next platform call sees it.
  void changeWorld(const Json& world);
  // What the simulated desktop recorded: posted events, actions, writes, activations.
  std::vector<Json> journal() const;

  TemporaryDirectory directory;
  std::unique_ptr<ChildProcess> process;
};

}  // namespace kelvo::test
