#pragma once
// Code identity without code signing: a process's code is its executable,
// named by the SHA-256 of its bytes (read through /proc/PID/exe, so the
// running image even after the file was replaced). An interpreted app
// (python3, gjs, node…) is its interpreter and its main script together, so
// that two scripts do not share their interpreter's identity. There is no
// requirement language: no requirement compiles, and every readable code is
// ad-hoc code whose hash is that digest. Code whose file was replaced or
// removed after it started is invalid; code that cannot be read has no
// signing information.
// Thread contract: every method may be called from any thread; digests are
// cached by device, inode, size and modification time.

#include "computer/platform/security.h"

namespace kelvo::platform {

class LinuxSecurity final : public Security {
 public:
  Code copyGuestWithPid(std::int32_t pid) override;
  StaticCode copyStaticCode(const Code& code) override;
  std::optional<CFValue> copySigningInformation(const StaticCode& code) override;
  bool checkValidity(const Code& code, const Requirement& requirement) override;
  Requirement createRequirement(std::string_view text) override;
};

}  // namespace kelvo::platform
