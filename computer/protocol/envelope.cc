/*
 * Shapes each outcome of an operation into a JSON reply that carries the request's id back, with
 * "ok" telling payload from error.
 */
#include "computer/protocol/envelope.h"

#include "common/characters.h"
#include "common/failure.h"

namespace kelvo {
namespace {

// The desktop app shows the description of an unexpected error; longer texts
// are platform noise.
constexpr std::size_t maxDescriptionCharacters = 300;

}  // namespace

Json successEnvelope(const Json& id, Json payload) {
  return Json{{"id", id}, {"ok", true}, {"payload", std::move(payload)}};
}

Json failureEnvelope(const Json& id, const std::string& code, const std::string& message) {
  return Json{{"id", id}, {"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

Json envelopeOf(const Json& id, const std::function<Json()>& operation) {
  try {
    // The operation is called inside the try, so what it throws becomes a reply instead of
    // reaching the caller.
    return successEnvelope(id, operation());
  } catch (const Failure& failure) {
    return failureEnvelope(id, failure.code, failure.message());
  } catch (const std::exception& error) {
    // Only this text is cut, a Failure's message goes out whole.
    return failureEnvelope(id, "FAILED", firstCharacters(error.what(), maxDescriptionCharacters));
  } catch (...) {
    return failureEnvelope(id, "FAILED", "unknown error");
  }
}

Json requestId(const Json& request) {
  // A request that is not an object has no members to find, so it too yields a null id.
  auto found = request.find("id");
  return found == request.end() ? Json(nullptr) : *found;
}

}  // namespace kelvo
