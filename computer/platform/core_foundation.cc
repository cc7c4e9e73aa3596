#include "computer/platform/core_foundation.h"

#include <algorithm>

namespace kelvo::platform {

const CFValue* entry(const CFDictionary& dictionary, std::string_view key) {
  for (const CFEntry& item : dictionary) {
    if (const auto* text = std::get_if<std::string>(&item.key.value); text && *text == key) return &item.value;
  }
  return nullptr;
}

const CFDictionary* stringKeyedDictionary(const CFValue& value) {
  const auto* dictionary = std::get_if<CFDictionary>(&value.value);
  if (dictionary == nullptr) return nullptr;
  bool stringKeys = std::all_of(dictionary->begin(), dictionary->end(), [](const auto& item) {
    return std::holds_alternative<std::string>(item.key.value);
  });
  return stringKeys ? dictionary : nullptr;
}

}  // namespace kelvo::platform
