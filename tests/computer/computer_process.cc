/*
 * Writes the simulated desktop to a file, starts the helper with the paths of that file and of the
 * journal in its environment, and then exchanges one JSON value per line with it.
 */
#include "tests/computer/computer_process.h"

#include <fstream>
#include <map>

namespace kelvo::test {

Computer::Computer(const std::optional<Json>& world) {
  std::map<std::string, std::string> environment{{"KELVO_WORLD", ""}, {"KELVO_JOURNAL", directory.file("journal")}};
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

Json Computer::next(std::chrono::milliseconds timeout) {
  auto line = process->readLine(timeout);
  return line ? Json::parse(*line) : Json();
}

void Computer::changeWorld(const Json& world) { directory.write("world.json", world.dump()); }

std::vector<Json> Computer::journal() const {
  std::vector<Json> entries;
  std::ifstream in(directory.file("journal"));
  // A journal that does not exist yet gives an empty list; a line that is not complete JSON makes
  // the parse throw.
  for (std::string line; std::getline(in, line);) entries.push_back(Json::parse(line));
  return entries;
}

}  // namespace kelvo::test
