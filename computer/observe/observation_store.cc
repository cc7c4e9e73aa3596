#include "computer/observe/observation_store.h"

#include <charconv>
#include <map>
#include <mutex>

#include "computer/platform/platform.h"

namespace kelvo {
namespace {

// How long a look's references stay valid, from the start of the look.
constexpr auto lookLifetime = std::chrono::seconds(600);
// Looks kept per app: enough for the assistant to refer back a little.
constexpr std::size_t looksPerApp = 3;

std::mutex obsLock;
std::map<std::string, std::vector<std::shared_ptr<Observation>>> observations;

bool young(const Observation& look, std::chrono::system_clock::time_point now) { return now - look.at < lookLifetime; }

// The reference's nonce and index: two pieces around colons (empty pieces
// dropped), the index a decimal integer with an optional sign.
std::optional<std::pair<std::string, std::int64_t>> parseReference(const std::string& reference) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0, end; start <= reference.size(); start = end + 1) {
    end = std::min(reference.find(':', start), reference.size());
    if (end > start) pieces.push_back(reference.substr(start, end - start));
  }
  if (pieces.size() != 2) return std::nullopt;
  std::string_view index = pieces[1];
  if (index.starts_with('+')) index.remove_prefix(1);
  if (index.empty() || index.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), value);
  if (error != std::errc() || end != index.data() + index.size()) return std::nullopt;
  return std::pair{pieces[0], value};
}

}  // namespace

Observation::Observation(std::string lookNonce, std::int32_t processId, std::string bundle, std::string signedBy)
    : nonce(std::move(lookNonce)),
      pid(processId),
      app(std::move(bundle)),
      signer(std::move(signedBy)),
      at(platform::current().foundation().now()) {}

void remember(std::shared_ptr<Observation> look) {
  auto now = platform::current().foundation().now();
  std::lock_guard guard(obsLock);
  std::vector<std::shared_ptr<Observation>>& kept = observations[look->app];
  std::erase_if(kept, [&](const auto& earlier) { return !young(*earlier, now); });
  kept.push_back(std::move(look));
  if (kept.size() > looksPerApp) kept.erase(kept.begin(), kept.end() - looksPerApp);
}

std::optional<std::pair<std::shared_ptr<Observation>, platform::Element>> lookup(const std::string& app,
                                                                                 const std::string& reference) {
  std::optional<std::pair<std::string, std::int64_t>> parsed = parseReference(reference);
  if (!parsed) return std::nullopt;
  const auto& [nonce, index] = *parsed;
  auto now = platform::current().foundation().now();
  std::lock_guard guard(obsLock);
  auto found = observations.find(app);
  if (found == observations.end()) return std::nullopt;
  for (const std::shared_ptr<Observation>& look : found->second) {
    if (look->nonce != nonce || !young(*look, now)) continue;
    if (index < 0 || static_cast<std::uint64_t>(index) >= look->elements.size()) return std::nullopt;
    return std::pair{look, look->elements[static_cast<std::size_t>(index)]};
  }
  return std::nullopt;
}

void forgetAll() {
  std::lock_guard guard(obsLock);
  observations.clear();
}

}  // namespace kelvo
