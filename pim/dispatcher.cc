#include "pim/dispatcher.h"

#include <cerrno>

#include <unistd.h>

#include "common/characters.h"
#include "common/failure.h"
#include "common/json_nesting.h"
#include "pim/access.h"
#include "pim/contacts.h"
#include "pim/create.h"
#include "pim/list.h"

namespace kelvo::pim {
namespace {

using Json = nlohmann::json;

// The desktop app's requests are small; anything longer is refused unread.
constexpr std::size_t maxRequestBytes = 65536;
// The description of an unexpected error is cut to what a person reads.
constexpr std::size_t maxDescriptionCharacters = 300;

Json run(Helper& helper, const std::string& op, const Json& request) {
  if (op == "status") return status(helper.store, helper.contactStore);
  if (op == "request") {
    auto area = request.find("area");
    return pim::request(helper.store, helper.contactStore,
                        area != request.end() && area->is_string() ? area->get<std::string>() : "");
  }
  if (op == "list") return list(helper, request);
  if (op == "create") return create(helper, request);
  if (op == "contacts") return contacts(helper, request);
  throw Failure("BAD_PARAMS", "unknown op");
}


void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the desktop app has gone
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace

Json failure(const std::string& code, const std::string& message) {
  return {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

Json respond(Helper& helper, std::string_view input) {
  try {
    Json request = input.size() <= maxRequestBytes && nestingAtMost(input) ? Json::parse(input, nullptr, false)
                                                                           : Json(Json::value_t::discarded);
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) {
      throw Failure("BAD_PARAMS", "one JSON object with an op");
    }
    return {{"ok", true}, {"payload", run(helper, request["op"].get<std::string>(), request)}};
  } catch (const Failure& error) {
    return failure(error.code, error.message());
  } catch (const std::exception& error) {
    return failure("FAILED", firstCharacters(error.what(), maxDescriptionCharacters));
  }
}

void write(const Json& response) {
  // Files written by other programs need not be UTF-8: bad bytes become U+FFFD rather than cost the answer.
  writeAll(response.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace kelvo::pim
