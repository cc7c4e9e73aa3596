/*
 * Each reader looks the name up with find, which adds nothing and finds nothing in a value that is
 * not an object, and takes the value only once its type fits.
 */
#include "common/json_members.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

// Far beyond every limit of the protocols, and exact in a double.
constexpr double largestInteger = 1e15;

}  // namespace

// The pointer leads into `object` itself: it holds only while that object lives unchanged.
const std::string* textMember(const nlohmann::json& object, std::string_view name) {
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view name) {
  const std::string* text = textMember(object, name);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::int64_t> integerMember(const nlohmann::json& object, std::string_view name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  double value = found->get<double>();
  if (value != std::floor(value)) return std::nullopt;
  // Clamped before the cast, because converting a double outside the 64-bit range is undefined:
  // 1e300 becomes 10^15.
  return static_cast<std::int64_t>(std::clamp(value, -largestInteger, largestInteger));
}

}  // namespace kelvo
