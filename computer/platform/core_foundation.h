#pragma once
// Property-list values as the system frameworks hand them over: the session
// dictionary today, bundle information and signing information later. A
// dictionary keeps its keys as values because the system does not promise
// string keys, and the helpers must notice when it breaks that habit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::platform {

struct CFValue;
struct CFEntry;
using CFArray = std::vector<CFValue>;
using CFDictionary = std::vector<CFEntry>;
struct CFData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const CFData&) const = default;
};

struct CFValue {
  std::variant<bool, double, std::string, CFData, CFArray, CFDictionary> value;
  bool operator==(const CFValue&) const;
};

struct CFEntry {
  CFValue key;
  CFValue value;
  bool operator==(const CFEntry&) const = default;
};

inline bool CFValue::operator==(const CFValue& other) const { return value == other.value; }

// The dictionary's entry under a string key, or nothing.
const CFValue* entry(const CFDictionary& dictionary, std::string_view key);

// The value as a dictionary whose keys are all strings, or nothing.
const CFDictionary* stringKeyedDictionary(const CFValue& value);

template <typename T>
const T* as(const CFValue* value) {
  return value == nullptr ? nullptr : std::get_if<T>(&value->value);
}

}  // namespace kelvo::platform
