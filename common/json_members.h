#pragma once
// Reading members of a request object as both helpers' protocols define
// them: a member of the wrong type counts as missing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo {

// The member's text, or null when it is missing or not a string.
const std::string* textMember(const nlohmann::json& object, std::string_view name);

// The member's text as a copy, or nothing.
std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view name);

// The member as a whole number: a JSON number with an integral value (5 and
// 5.0, not 5.5 or "5"); values beyond ±10^15 are held at those bounds.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, std::string_view name);

}  // namespace kelvo
