#pragma once
// kelvo-computer on a real desktop, through the binary: the test desktop
// (tests/desktop/test_desktop.py) runs a copy of the test app with a
// 10,000-row list, on X11 gtk3-widget-factory (a peer app nobody here wrote)
// and, last so that it is in front, the test app. The window and picture tests
// run on X11 and on GNOME on Wayland; `testDesktop()` holds what differs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace kelvo::test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Longer than the window in which input counts as the user's.
inline constexpr auto userQuiet = 2200ms;

inline const std::string testApp = "app.kelvo.TestApp";
inline const std::string bigList = "app.kelvo.BigList";
inline const std::string widgetFactory = "org.gtk.WidgetFactory";

// What differs between the test desktops, for the tests that run on several.
struct TestDesktop {
  bool gnome = false;
  double scale = 1;      // screen points per unit of the apps' own (X11 at 200 %: 2)
  Json displays;         // the "displays" of a window list
  Json testAppSize;      // the test app's frame, decorations included
  int redLeft, redTop;   // where the test app paints its red block, in screen points from its frame's corner
  Json emptyPoint;       // a point of the screen where the desktop shows, no app
};

inline const TestDesktop& testDesktop() {
  static const TestDesktop desktop = [] {
    const std::string kind = std::getenv("KELVO_TEST_DESKTOP_KIND") ? std::getenv("KELVO_TEST_DESKTOP_KIND") : "";
    if (kind == "gnome") {
      return TestDesktop{true, 1, Json::parse(R"([{"height":800,"id":1,"index":0,"width":1280}])"), {800.0, 737.0},
                         97, 543, {1260, 780}};
    }
    if (kind == "gnome-scaled") {  // the logical layout, the primary monitor at 1.5
      return TestDesktop{true, 1,
                         Json::parse(R"([{"height":1080,"id":1,"index":0,"width":1920},
                                         {"height":800,"id":2,"index":1,"width":1280}])"),
                         {800.0, 737.0}, 97, 543, {1900, 1060}};
    }
    if (kind == "gnome-physical") {  // the physical layout, the primary monitor at 2: apps drawn twice their size
      return TestDesktop{true, 2,
                         Json::parse(R"([{"height":1600,"id":1,"index":0,"width":2560},
                                         {"height":800,"id":2,"index":1,"width":1280}])"),
                         {1600.0, 1474.0}, 194, 1086, {2500, 1550}};
    }
    if (kind == "x11-scaled") {  // two monitors, the apps at 200 %
      return TestDesktop{false, 2,
                         Json::parse(R"([{"height":2160,"id":1,"index":0,"width":3840},
                                         {"height":1600,"id":2,"index":1,"width":2560}])"),
                         {1602.0, 1437.0}, 185, 1042, {3700, 2100}};
    }
    return TestDesktop{false, 1, Json::parse(R"([{"height":1080,"id":1,"index":0,"width":1920}])"), {802.0, 725.0},
                       93, 525, {1500, 900}};
  }();
  return desktop;
}

// Runs a command of the test desktop's own; true when it succeeded.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string gnomeCall(const std::string& destination, const std::string& path, const std::string& method,
                             const std::string& arguments = "") {
  return "gdbus call --session --dest " + destination + " --object-path " + path + " --method " + method + " " +
         arguments;
}

// Brings the window to the front as the user would, by the desktop's own means.
inline bool raiseWindow(std::uint64_t id) {
  if (testDesktop().gnome) {
    return run(gnomeCall("org.gnome.Shell", "/app/kelvo/Windows", "app.kelvo.Windows.Activate", std::to_string(id)));
  }
  return run("xdotool windowactivate --sync " + std::to_string(id));
}

// Where the display server has the pointer, in screen points.
inline std::optional<std::pair<double, double>> pointerPosition() {
  const char* script = R"(
import json, os, subprocess
if os.environ["KELVO_TEST_DESKTOP_KIND"].startswith("gnome"):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/app/kelvo/Windows",
                          "--method", "app.kelvo.Windows.State"], capture_output=True, text=True).stdout.strip()
    x, y = json.loads(out[2:-3].encode().decode("unicode_escape"))["pointer"]
else:
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
    found = dict(line.split("=") for line in out.split())
    x, y = found["X"], found["Y"]
print(x, y)
)";
  ChildProcess python("/usr/bin/python3", {"-c", script});
  std::istringstream read(python.readRest());
  double x = 0, y = 0;
  if (!(read >> x >> y)) return std::nullopt;
  return std::pair(x, y);
}

// Moves the pointer as the user would, with input the helper did not post.
inline bool userMovesPointer(double x, double y) {
  if (testDesktop().gnome) {
    return run(gnomeCall("app.kelvo.TestUser", "/app/kelvo/TestUser", "app.kelvo.TestUser.Move",
                         std::to_string(x) + " " + std::to_string(y)));
  }
  return run("xdotool mousemove " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)));
}

// Locks or unlocks the screen, and waits until the desktop says it is so.
inline bool lockScreen(bool locked) {
  if (!testDesktop().gnome) {
    std::string lock = std::getenv("KELVO_TEST_LOCK");
    return locked ? std::ofstream(lock).good() : std::filesystem::remove(lock);
  }
  const std::string saver = "org.gnome.ScreenSaver";
  if (locked) {
    run(gnomeCall(saver, "/org/gnome/ScreenSaver", saver + ".Lock"));
  } else {
    run(gnomeCall("org.gnome.Shell", "/app/kelvo/TestDesktop", "app.kelvo.TestDesktop.Unlock"));
  }
  for (int tries = 0; tries < 100; ++tries) {
    if (run(gnomeCall(saver, "/org/gnome/ScreenSaver", saver + ".GetActive") + " | grep -q " +
            (locked ? "true" : "false"))) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

inline std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline std::string hex(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

inline std::string fileSha256(const std::string& path) { return hex(sha256(contents(path))); }

inline const std::string& testAppSigner() {
  static const std::string signer = "adhoc:" + fileSha256(KELVO_TEST_APP_PATH);
  return signer;
}

// The helper on the desktop, with nothing refused.
struct Desktop {
  explicit Desktop(const std::map<std::string, std::string>& environment = {})
      : helper(KELVO_COMPUTER_PATH, {}, environment) {
    ask({{"op", "refused"}, {"exact", Json::array()}, {"prefix", Json::array()}});
  }

  Json ask(const Json& request) {
    helper.write(request.dump() + "\n");
    auto line = helper.readLine(30s);
    return line ? Json::parse(*line) : Json();
  }
  Json observe(const std::string& app, const std::string& signer, Json extra = Json::object()) {
    Json request = {{"op", "observe"}, {"app", app}, {"signer", signer}};
    request.update(extra);
    return ask(request);
  }
  Json hit(const std::string& app, const std::string& signer, double x, double y) {
    return ask({{"op", "hit"}, {"app", app}, {"signer", signer}, {"x", x}, {"y", y}});
  }
  Json windows(Json granted = Json::array()) { return ask({{"op", "windows"}, {"granted", granted}})["payload"]; }
  // The app's topmost window in the list, or null.
  Json windowOf(const std::string& app) {
    Json listed = windows();
    for (const Json& window : listed["windows"]) {
      if (window["app"] == app) return window;
    }
    return Json();
  }
  // One step in the test app.
  Json act(const std::string& action, Json extra = Json::object()) {
    Json request = {{"op", "act"}, {"app", testApp}, {"signer", testAppSigner()}, {"action", action}};
    request.update(extra);
    return ask(request);
  }

  ChildProcess helper;
};

// Looks until the app's window is up (or gives the last answer).
inline Json lookWhenUp(Desktop& desktop, const std::string& app, const std::string& signer) {
  Json look;
  for (int tries = 0; tries < 200; ++tries) {
    look = desktop.observe(app, signer);
    if (look["ok"] == true) break;
    std::this_thread::sleep_for(50ms);
  }
  return look;
}

inline const Json* element(const Json& look, const std::string& role, const std::string& name) {
  if (look.value("ok", false) != true) return nullptr;
  for (const Json& found : look["payload"]["elements"]) {
    if (found["role"] == role && found["name"] == name) return &found;
  }
  return nullptr;
}

}  // namespace kelvo::test
