#include "tests/computer/computer_process.h"

#include <map>

namespace kelvo::test {

Computer::Computer(const std::optional<Json>& world) {
  std::map<std::string, std::string> environment{{"KELVO_WORLD", ""}};
  if (world) {
    directory.write("world.json", world->dump());
    environment["KELVO_WORLD"] = directory.file("world.json");
  }
  process = std::make_unique<ChildProcess>(KELVO_COMPUTER_PATH, std::vector<std::string>{}, environment);
}

Json Computer::ask(const Json& request) {
  process->write(request.dump() + "\n");
  return next();
}

Json Computer::next() {
  auto line = process->readLine();
  return line ? Json::parse(*line) : Json();
}

void Computer::changeWorld(const Json& world) { directory.write("world.json", world.dump()); }

}  // namespace kelvo::test
