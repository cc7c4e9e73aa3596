#pragma once
// Code signing: the running code of a process, its signing information, its
// validity, and code requirements compiled from their text form.
// Thread contract: every method may be called from any thread; handles may be
// shared between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "computer/platform/core_foundation.h"

namespace kelvo::platform {

// Opaque handles; each backend knows what lies behind its own.
struct CodeObject {
  virtual ~CodeObject() = default;
};
struct CompiledRequirement {
  virtual ~CompiledRequirement() = default;
};
using Code = std::shared_ptr<const CodeObject>;
using StaticCode = std::shared_ptr<const CodeObject>;
using Requirement = std::shared_ptr<const CompiledRequirement>;

// The signing information's entries the helper reads.
inline constexpr std::string_view codeInfoUnique = "unique";          // the code directory hash, bytes
inline constexpr std::string_view codeInfoTeamIdentifier = "teamid";  // text

class Security {
 public:
  virtual ~Security() = default;
  // The running code of the process, or null.
  virtual Code copyGuestWithPid(std::int32_t pid) = 0;
  // The code on disk behind running code, or null.
  virtual StaticCode copyStaticCode(const Code& code) = 0;
  // The signing information, or nothing when the call fails.
  virtual std::optional<CFValue> copySigningInformation(const StaticCode& code) = 0;
  // Whether the running code is valid and, when `requirement` is not null, satisfies it.
  virtual bool checkValidity(const Code& code, const Requirement& requirement) = 0;
  // The compiled requirement, or null when the text does not compile.
  virtual Requirement createRequirement(std::string_view text) = 0;
};

}  // namespace kelvo::platform
