// Request lines into kelvo-computer's operations on a simulated desktop:
// every operation, with whatever members the fuzzer makes up. A picture's
// `out` is always redirected into a scratch file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "common/json_nesting.h"
#include "computer/operations.h"
#include "computer/platform/platform.h"
#include "computer/platform/sim/sim_platform.h"
#include "computer/protocol/envelope.h"

namespace {

// One app in a small world whose parts refer to each other: `frontApp` and the capture window both
// name pid 500, and `focused` and `focusedWindow` name elements by their `id`. A change to one of
// these values has to be made at both ends.
const char* const desktop = R"({
  "permissions": {"accessibility": {"granted": true}, "screenRecording": {"granted": true}},
  "session": {"kCGSSessionOnConsoleKey": true},
  "screens": [{"frame": [0, 0, 1440, 900], "visibleFrame": [0, 0, 1440, 876]}],
  "frontApp": 500,
  "apps": [{"pid": 500, "bundle": "com.example.app", "name": "Example", "code": {"anchor": "apple"},
            "ui": {"focused": "field", "focusedWindow": "window", "windows": [
              {"id": "window", "AXRole": "AXWindow", "frame": [0, 30, 800, 600], "children": [
                {"id": "field", "AXRole": "AXTextField", "AXTitle": "Name", "AXValue": "Ann", "frame": [10, 40, 200, 30],
                 "settable": ["AXFocused", "AXSelectedText"]},
                {"AXRole": "AXButton", "AXTitle": "OK", "frame": [10, 80, 80, 30]},
                {"AXRole": "AXWebArea", "children": [{"AXRole": "AXLink", "AXTitle": "link", "frame": [10, 120, 50, 20]}]}]}]}}],
  "capture": {"displays": [{"id": 1, "frame": [0, 0, 64, 48], "scale": 1}],
              "windows": [{"id": 7, "pid": 500, "frame": [0, 30, 40, 40], "content": "noise"}]}
})";

// The static's initialiser runs on the first call only: it installs the simulated platform, sets
// the timeout on it and then builds the table. Later inputs reuse that same platform and table.
kelvo::OperationTable& table() {
  static kelvo::OperationTable operations = [] {
    kelvo::platform::installPlatform(
        std::make_unique<kelvo::platform::SimPlatform>(kelvo::platform::parseWorld(nlohmann::json::parse(desktop))));
    kelvo::platform::current().accessibility().setMessagingTimeout(1.0);
    return kelvo::operations();
  }();
  return operations;
}

// A file of this process's own, so that parallel fuzzing jobs keep apart; removed at exit.
std::string scratchPicture() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kelvo-fuzz-picture-" + std::to_string(getpid()) + ".jpg");
  // The handler captures nothing, which `atexit` requires, and can still use `path` because that
  // is static. It is registered after `path` is constructed, so at exit it runs before `path` is
  // destroyed.
  std::atexit([] { std::filesystem::remove(path); });
  return path.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string scratch = scratchPicture();
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // Tested on the raw text, so a line nested too deeply is dropped before any JSON value is built
  // from it.
  if (!kelvo::nestingAtMost(line)) return 0;
  nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return 0;
  // Only text that starts with a slash is replaced: "/tmp/a.jpg" becomes the scratch path, while a
  // number or a relative name reaches the operation as the fuzzer wrote it.
  if (request.contains("out") && request["out"].is_string() && request["out"].get<std::string>().starts_with('/')) {
    request["out"] = scratch;
  }
  auto op = request.find("op");
  // `op` is dereferenced only after the test against `end()`. A missing `op`, one that is not text
  // and an unknown name all give the table's end, and the input is dropped.
  auto found = op != request.end() && op->is_string() ? table().find(op->get<std::string>()) : table().end();
  if (found == table().end()) return 0;
  // The text is thrown away; dumping is there to exercise the serialiser on the answer. With the
  // `replace` handler, bad UTF-8 in an answer does not throw.
  kelvo::envelopeOf(kelvo::requestId(request), [&] { return found->second.run(request); }).dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
