/*
 * Small checked converters from JSON values to the plain types of a simulated world. Callers pass
 * `where`, the path walked so far, and the converters that look a member up by key add "." and
 * that key before they report, so a bad flag under "ui" is reported as "ui.flag: must be true or
 * false". Those lookups give a missing member a default, while the converters handed a value
 * directly insist on the right kind.
 */
#pragma once
// Reading pieces of a world file; every mismatch raises a WorldError that
// names where in the file it is.

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "computer/platform/geometry.h"
#include "computer/platform/sim/world.h"

namespace kelvo::platform::world_reading {

using nlohmann::json;

[[noreturn]] inline void fail(const std::string& where, const std::string& problem) {
  throw WorldError(where + ": " + problem);
}

// Since a misspelt optional key would otherwise just read as its default, this check is what turns
// the slip into an error.
inline void allowOnly(const json& object, std::initializer_list<std::string_view> keys, const std::string& where) {
  if (!object.is_object()) fail(where, "must be an object");
  for (const auto& item : object.items()) {
    if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
      fail(where, "unknown key \"" + item.key() + "\"");
    }
  }
}

inline bool boolean(const json& object, const char* key, const std::string& where) {
  // The presence test must come first: indexing a const object with a missing key is undefined in
  // this JSON library.
  if (!object.contains(key)) return false;
  if (!object[key].is_boolean()) fail(where + "." + key, "must be true or false");
  return object[key].get<bool>();
}

inline std::optional<std::string> optionalText(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  if (!object[key].is_string()) fail(where + "." + key, "must be text or null");
  return object[key].get<std::string>();
}

inline std::int32_t processId(const json& written, const std::string& where) {
  // Read as 64 bits before narrowing, so 2147483648 is rejected here instead of wrapping to a
  // negative id.
  if (!written.is_number_integer() || written.get<std::int64_t>() < INT32_MIN || written.get<std::int64_t>() > INT32_MAX) {
    fail(where, "must be a 32-bit process id");
  }
  return static_cast<std::int32_t>(written.get<std::int64_t>());
}

inline double number(const json& written, const std::string& where) {
  if (!written.is_number()) fail(where, "must be a number");
  return written.get<double>();
}

// [x, y, width, height]
inline Rect rect(const json& written, const std::string& where) {
  if (!written.is_array() || written.size() != 4) fail(where, "must be [x, y, width, height]");
  return {number(written[0], where), number(written[1], where), number(written[2], where), number(written[3], where)};
}

// The app's accessibility tree under the app entry's "ui".
SimUi ui(const json& written, const std::string& where);

}  // namespace kelvo::platform::world_reading
