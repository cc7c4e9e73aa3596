#pragma once
// The simulated desktop's compiler for code-requirement texts. It knows the
// forms the helper relies on, so a malformed text fails to compile as it would
// on the real system:
//   anchor apple
//   anchor apple generic
//   certificate leaf[subject.OU] = "TEAM" (or an unquoted word)
// joined with `and`, `or`, `!` and parentheses. Anything else does not compile.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

// What a requirement can test about signed code.
struct SigningFacts {
  enum class Anchor { none, appleGeneric, apple };
  Anchor anchor = Anchor::none;                 // the root of the certificate chain
  std::optional<std::string> leafOrganization;  // the leaf certificate's subject OU
};

using RequirementTest = std::function<bool(const SigningFacts&)>;

// The compiled test, or nothing when the text does not compile.
std::optional<RequirementTest> compileRequirement(std::string_view text);

}  // namespace kelvo::platform
