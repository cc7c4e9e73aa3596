#pragma once
// The response envelopes of the helper's protocol.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvo {

using Json = nlohmann::json;

Json successEnvelope(const Json& id, Json payload);
Json failureEnvelope(const Json& id, const std::string& code, const std::string& message);

// Runs `operation` and wraps its result, its Failure, or any other error (as
// "FAILED" with the error's description cut to a readable length).
Json envelopeOf(const Json& id, const std::function<Json()>& operation);

// The request's `id`, or null when it has none.
Json requestId(const Json& request);

}  // namespace kelvo
