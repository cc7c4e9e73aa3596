#pragma once
// The user's refusal policy: which apps the assistant must never look at or
// use. Besides the user's lists it always refuses the desktop app itself,
// iPhone and iPad apps, and browsers; until the desktop app has sent its lists
// once, it refuses every app.
// Thread contract: any thread. `refusedLock` is held only while the lists are
// read or replaced, never during a system call.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvo {

// The desktop app's own bundle identifier, set at build time.
inline constexpr std::string_view kelvoBundle = KELVO_BUNDLE;

// The "refused" operation: replaces both lists, answers their sizes.
nlohmann::json refusedRequest(const nlohmann::json& request);

void setRefused(std::set<std::string> exact, std::vector<std::string> prefix);

// Whether the app with that bundle identifier, running as that process, is refused.
bool refusedID(std::string_view bundle, std::int32_t pid);

// Whether the process is an iPhone or iPad app.
bool iosApp(std::int32_t pid);

// The lower-cased bundle identifiers of every app the system offers for web links.
std::set<std::string> webHandlers();

}  // namespace kelvo
