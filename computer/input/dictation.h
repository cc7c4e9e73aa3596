#pragma once
// The requests on the app in front, without naming it: the selected text, and
// dictation, which remembers the focused text field and later types the
// dictated text into exactly that field, once.
// Thread contract: main thread.

#include <nlohmann/json.hpp>

namespace kelvo {

nlohmann::json selectedText();
nlohmann::json dictateTarget();
nlohmann::json dictateType(const nlohmann::json& request);

}  // namespace kelvo
