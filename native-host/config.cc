/*
 * Loads the bridge's endpoint and token from a JSON file, and works out the path the process was
 * started by. Bad JSON and missing or non-text members all turn into empty text, so one emptiness
 * check covers them.
 */
#include "native-host/config.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sys/auxv.h>

namespace kelvo::bridge {

Outcome readConfig(const std::string& path, Config& config) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Outcome::failed(path + ": " + std::strerror(errno));
  std::stringstream content;
  content << file.rdbuf();
  // With exceptions turned off, a syntax error gives a discarded value, which is not an object, so
  // `text` answers empty for both keys.
  nlohmann::json document = nlohmann::json::parse(content.str(), nullptr, false);
  auto text = [&](const char* key) {
    auto found = document.is_object() ? document.find(key) : document.end();
    return document.is_object() && found != document.end() && found->is_string() ? found->get<std::string>() : "";
  };
  // Assigned before the check, so `config` is overwritten even when the outcome is a failure.
  config = {text("endpoint"), text("token")};
  if (config.Endpoint.empty() || config.Token.empty()) return Outcome::failed("bad native.json");
  return Outcome::done();
}

std::string executablePath() {
  // The file name the process was started with (its execve argument), which,
  // unlike /proc/self/exe, keeps a symbolic link as the browser named it.
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return {};
  std::error_code error;
  // A relative name is resolved against the current directory at this moment, so call this before
  // anything changes directory. `absolute` does not follow symbolic links.
  std::filesystem::path absolute = std::filesystem::absolute(started, error);
  return error ? std::string() : absolute.string();
}

}  // namespace kelvo::bridge
