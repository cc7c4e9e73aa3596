#include "computer/platform/core_foundation.h"

#include <algorithm>

namespace kelvo::platform {

const CFValue* entry(const CFDictionary& dictionary, std::string_view key) {
  for (const auto& [name, value] : dictionary) {
    if (const auto* text = std::get_if<std::string>(&name.value); text && *text == key) return &value;
  }
  return nullptr;
}

const CFDictionary* stringKeyedDictionary(const CFValue& value) {
  const auto* dictionary = std::get_if<CFDictionary>(&value.value);
  if (dictionary == nullptr) return nullptr;
  bool stringKeys = std::all_of(dictionary->begin(), dictionary->end(), [](const auto& item) {
    return std::holds_alternative<std::string>(item.first.value);
  });
  return stringKeys ? dictionary : nullptr;
}

}  // namespace kelvo::platform
