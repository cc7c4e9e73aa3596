#pragma once
// The simulated desktop's facts, read from a world file (docs/world-format.md).
// A world is plain data; `SimPlatform` serves it to the helper.

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "computer/platform/app_kit.h"
#include "computer/platform/core_foundation.h"
#include "computer/platform/foundation.h"
#include "computer/platform/sim/requirement_language.h"

namespace kelvo::platform {

// A world file that cannot be read or does not fit the format.
struct WorldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SimPermission {
  bool granted = false;
  bool grantedOnPrompt = false;  // the user says yes when the system asks
};

// How a process's code is signed.
struct SimCode {
  bool valid = true;
  std::optional<CFValue> signingInformation;  // nothing: the system cannot read it
  SigningFacts facts;
};

struct SimApp {
  RunningApplication running;
  std::optional<SimCode> code;  // nothing: the system gives no code object
};

struct SimBundle {
  std::string path;
  std::optional<CFValue> info;        // nothing: the bundle cannot be read
  std::vector<std::string> opensLinks;  // URL schemes the system offers it for
};

struct World {
  OperatingSystemVersion os{15, 0, 0};
  SimPermission accessibility;
  SimPermission screenRecording;
  std::optional<CFValue> session;  // nothing: outside a graphical session
  std::optional<std::int32_t> parentProcess;  // nothing: the real parent
  std::vector<SimApp> apps;
  std::vector<SimBundle> bundles;
};

World parseWorld(const nlohmann::json& document);
World readWorld(const std::string& path);

// A property-list value from its world-file form: JSON values map to their
// kind, {"$data": "hex"} is a byte string, {"$entries": [[key, value], ...]}
// a dictionary whose keys may be of any kind.
CFValue propertyValue(const nlohmann::json& written);

}  // namespace kelvo::platform
