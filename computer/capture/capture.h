#pragma once
// The "capture" request: a JPEG picture of one window or one whole display,
// written to the file the desktop app names. Refused apps are never pictured:
// their window pictures are refused, and display pictures leave them out.
// Thread contract: a thread of the request's own.

#include <nlohmann/json.hpp>

namespace kelvo {

nlohmann::json capture(const nlohmann::json& request);

}  // namespace kelvo
