/*
 * Works out a signer label for a process from its code signature and caches the result by process
 * id. On a cache miss `signerOf` tries its cases in a fixed order, from no code object through a
 * broken signature, Apple's own code and a proven team, down to a label made from the hash. The
 * first case that fits decides, so moving a check changes the labels, and approvals compare those
 * as plain text.
 */
#include "computer/protocol/identity.h"

#include <mutex>
#include <unordered_map>

#include "common/unicode_text.h"
#include "computer/platform/platform.h"

namespace kelvo {
namespace {

using platform::CFData;
using platform::CFDictionary;

std::mutex identityLock;
std::unordered_map<std::int32_t, AppIdentity> identities;

std::string hexadecimal(const CFData& data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : data.bytes) {
    // High half first, so the byte 0x3F becomes "3f".
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

CFDictionary signingInformation(platform::Security& security, const platform::Code& code) {
  platform::StaticCode onDisk = security.copyStaticCode(code);
  // Every failure here ends in an empty dictionary, which `signerOf` reads as having no signing
  // information.
  if (!onDisk) return {};
  std::optional<platform::CFValue> information = security.copySigningInformation(onDisk);
  const CFDictionary* entries = information ? platform::stringKeyedDictionary(*information) : nullptr;
  return entries ? *entries : CFDictionary{};
}

bool satisfies(platform::Security& security, const platform::Code& code, const std::string& text) {
  platform::Requirement compiled = requirement(text);
  // A text that does not compile must count as unsatisfied: passed on as null, it would ask only
  // whether the signature is valid, as the first check in `signerOf` does.
  return compiled && security.checkValidity(code, compiled);
}

std::string signerOf(std::int32_t pid) {
  platform::Security& security = platform::current().security();
  platform::Code code = security.copyGuestWithPid(pid);
  if (!code) return "unknown";
  CFDictionary information = signingInformation(security, code);
  const auto* unique = platform::as<CFData>(platform::entry(information, platform::codeInfoUnique));
  std::string hash = unique ? hexadecimal(*unique) : "none";
  // Without signing information there is no hash to name the code by, so the process id stands in,
  // as in "unsigned:412".
  if (!security.checkValidity(code, nullptr)) {
    return information.empty() ? "unsigned:" + std::to_string(pid) : "invalid:" + hash;
  }
  if (satisfies(security, code, "anchor apple")) return "apple";
  // The team read here is only a claim. It becomes the signer once the leaf certificate is checked
  // to carry the same team.
  const auto* team = platform::as<std::string>(platform::entry(information, platform::codeInfoTeamIdentifier));
  // Only letters and numbers may enter the requirement text: nothing of the
  // requirement language can be smuggled in through a team identifier.
  if (team && lettersAndNumbersOnly(*team) &&
      satisfies(security, code, "anchor apple generic and certificate leaf[subject.OU] = \"" + *team + "\"")) {
    return *team;
  }
  // Tied to the hash, so code with a different hash counts as a different signer.
  return "adhoc:" + hash;
}

}  // namespace

platform::Requirement requirement(std::string_view text) {
  return platform::current().security().createRequirement(text);
}

AppIdentity identity(std::int32_t pid, const std::optional<std::string>& bundle, const std::string& name) {
  {
    std::lock_guard guard(identityLock);
    if (auto cached = identities.find(pid); cached != identities.end()) return cached->second;
  }
  // No lock is held here, so two threads that miss together may both do the signature work.
  AppIdentity computed{bundle.value_or(""), signerOf(pid), name};
  std::lock_guard guard(identityLock);
  identities[pid] = computed;
  return computed;
}

}  // namespace kelvo
