// The yardstick for the request loop: one thread that parses each line, builds
// the same "status" answer as the helper on a machine without a desktop, and
// writes it at once (an interactive peer waits for every line).

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json response = {
        {"id", request["id"]},
        {"ok", true},
        {"payload", {{"screen", "notDetermined"}, {"available", false}, {"locked", true}}}};
    std::string text = response.dump() + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) return 1;
  }
  return 0;
}
