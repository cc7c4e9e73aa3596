#pragma once
// The looks the assistant took at apps, and the element references they
// issued. A reference ("nonce:index") resolves only for the last three looks
// at its app, only for ten minutes from the start of its look, and only until
// the next release.
// Thread contract: any thread; `obsLock` is held only for the store's own
// steps, never during an accessibility call.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "computer/platform/accessibility.h"

namespace kelvo {

// One look at one app. Its elements grow while the look is taken; entry i is
// the element listed with index i.
struct Observation {
  Observation(std::string lookNonce, std::int32_t processId, std::string bundle, std::string signedBy);
  std::string nonce;
  std::int32_t pid;
  std::string app;
  std::string signer;
  std::chrono::system_clock::time_point at;  // when the look began
  std::vector<platform::Element> elements;
};

void remember(std::shared_ptr<Observation> look);

// The look that issued the reference for that app, and the element it names.
std::optional<std::pair<std::shared_ptr<Observation>, platform::Element>> lookup(const std::string& app,
                                                                                 const std::string& reference);

void forgetAll();

}  // namespace kelvo
