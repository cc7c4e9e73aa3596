#pragma once
// Runs kelvo-pim once, as the desktop app does, over a store in a temporary
// directory.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace kelvo::test {

class PimStore {
 public:
  PimStore() { std::filesystem::create_directories(root()); }

  std::string root() const { return directory_.path() + "/kelvo/pim"; }
  void write(const std::string& relative, const std::string& content) const {
    std::filesystem::path file = std::filesystem::path(root()) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

  // The response line to `input`; the exit status must be 0, the line the only
  // output, and standard error empty.
  nlohmann::json ask(const std::string& input, const std::map<std::string, std::string>& environment = {}) const {
    std::map<std::string, std::string> settings{{"XDG_DATA_HOME", directory_.path()}, {"TZ", "Europe/Berlin"}};
    for (const auto& [name, value] : environment) settings[name] = value;
    ChildProcess pim(KELVO_PIM_PATH, {}, settings);
    pim.write(input);
    pim.closeInput();
    std::string output = pim.readRest();
    bool ended = pim.wait() == 0;
    std::string errors = pim.errorOutput();
    if (!ended || output.empty() || output.back() != '\n' || output.find('\n') != output.size() - 1 || !errors.empty()) {
      return {{"unexpected output", output}, {"standard error", errors}};
    }
    return nlohmann::json::parse(output);
  }
  nlohmann::json askFor(const nlohmann::json& request) const { return ask(request.dump()); }

 private:
  TemporaryDirectory directory_;
};

}  // namespace kelvo::test
