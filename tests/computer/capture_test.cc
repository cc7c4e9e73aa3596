// The "windows" and "capture" requests through the binary, with real JPEG files.

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <turbojpeg.h>

#include "tests/computer/computer_process.h"
#include "tests/computer/desktop_world.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Differs from appPid (500) and from the refused app's 600, because a window in the world file
// names its owner by pid alone.
constexpr int kelvoPid = 100;

// Describes a window of the example app. Members of `extra` replace the defaults key by key, so a
// "pid" of 600 hands the window to another app, and a null "title" overwrites the default title
// instead of being ignored.
Json captureWindow(int id, Json frame, Json extra = Json::object()) {
  Json window = {{"id", id}, {"pid", appPid}, {"frame", frame}, {"title", "Window " + std::to_string(id)}};
  window.update(extra);
  return window;
}

// The one-app desktop, with the desktop app as the helper's parent, and these windows on screen.
Json captureWorld(const std::vector<Json>& windows, Json extra = Json::object()) {
  Json world = desktopWith({});
  world["parentProcess"] = kelvoPid;
  world["apps"].push_back({{"pid", kelvoPid}, {"bundle", "app.kelvo.desktop"}, {"name", "Kelvo"}, {"code", {{"anchor", "apple"}}}});
  // Nothing in the world marks this app as refused; that comes from the request Capturer sends at
  // its start.
  world["apps"].push_back({{"pid", 600}, {"bundle", "com.example.refused"}, {"name", "Refused"}, {"code", {{"anchor", "apple"}}}});
  // The display has 2 pixels per point, and sizes expected below rest on it: a 300 by 200 window
  // gives a 600 by 400 picture, and the whole display is pictured at 2880 by 1800.
  world["capture"] = {{"displays", {{{"id", 7}, {"frame", {0, 0, 1440, 900}}, {"scale", 2}}}}, {"windows", windows}};
  // update works on the top level only: an `extra` with "windows" or "displays" would replace the
  // whole list, not add to it.
  world["capture"].update(extra);
  return world;
}

// The base class has started the process by the time this constructor's body runs, so ask() works
// there. It also reads the answer to "refused", so the first line a test reads belongs to its own
// first request.
struct Capturer : Computer {
  explicit Capturer(const Json& world) : Computer(world) { ask({{"op", "refused"}, {"exact", {"com.example.refused"}}}); }

  std::string out() const { return directory.file("picture.jpg"); }

  // `fields` win over the defaults, so a test can spoil the path with a null "out" or point it
  // elsewhere. The picture itself arrives as a file; the returned JSON only describes it.
  Json capture(Json fields) {
    Json request = {{"op", "capture"}, {"out", out()}};
    request.update(fields);
    return ask(request);
  }
};

// Width and height of the JPEG file, read back with the decoder.
std::pair<int, int> jpegSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  tjhandle decoder = tjInitDecompress();
  // The sizes start at 0 because a missing file gives no bytes and the header read then fails
  // without setting them. The result is 0 by 0, which no test expects.
  int width = 0, height = 0, subsampling = 0, colours = 0;
  tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &width, &height,
                      &subsampling, &colours);
  tjDestroy(decoder);
  return {width, height};
}

TEST(Windows, ListsOrdinaryWindowsOfEveryApp) {
  // The windows probe one rule after another: 2 is dropped for being 39 points wide while 3 passes
  // with 40, 4 for its layer, 5 for being off screen, 6 as the desktop app's and 7 for having no
  // pid. That leaves 1, 3, 8 and 9.
  std::vector<Json> windows = {
      captureWindow(1, {10, 20, 400, 300}),
      captureWindow(2, {0, 0, 39, 300}),
      captureWindow(3, {0, 0, 40, 40}, {{"title", std::string(300, 't')}}),
      captureWindow(4, {0, 0, 400, 300}, {{"layer", 3}}),
      captureWindow(5, {0, 0, 400, 300}, {{"onScreen", false}}),
      captureWindow(6, {0, 0, 400, 300}, {{"pid", kelvoPid}}),
      {{"id", 7}, {"frame", {0, 0, 400, 300}}},
      captureWindow(8, {0, 0, 400, 300}, {{"pid", 600}}),
      captureWindow(9, {0, 0, 400, 300}, {{"title", nullptr}}),
  };
  Json world = captureWorld(windows);
  // The expected "index" is the position in this list, 0 and 1, and not the id, 7 and 9.
  world["capture"]["displays"].push_back({{"id", 9}, {"frame", {1440, 0, 1920, 1080}}});
  Capturer computer(world);
  // A grant is a bundle and a signer joined by "|". It decides about titles alone: window 8
  // belongs to app 600, which is not granted, and is still listed, only without its title.
  Json answer = computer.ask({{"op", "windows"}, {"granted", {std::string(appBundle) + "|apple"}}});
  std::vector<int> ids;
  for (const Json& window : answer["payload"]["windows"]) ids.push_back(window["windowId"]);
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 8, 9})) << "refused apps are listed; the desktop app's windows never";
  const Json& first = answer["payload"]["windows"][0];
  // Compares the whole object, so an unexpected member fails the test just as a missing one does.
  EXPECT_EQ(first, Json({{"app", appBundle}, {"signer", "apple"}, {"appName", "Example"}, {"windowId", 1},
                         {"frame", {10, 20, 400, 300}}, {"title", "Window 1"}}));
  // This is window 3, whose title of 300 letters is cut to 200.
  EXPECT_EQ(answer["payload"]["windows"][1]["title"], std::string(200, 't'));
  EXPECT_FALSE(answer["payload"]["windows"][2].contains("title")) << "not granted";
  EXPECT_FALSE(answer["payload"]["windows"][3].contains("title")) << "no title";
  EXPECT_EQ(answer["payload"]["displays"],
            Json::parse(R"([{"index":0,"id":7,"width":1440,"height":900},{"index":1,"id":9,"width":1920,"height":1080}])"));

  // Window 1 loses its title when the grant names another signer, when the grant is not a list,
  // and also when the list holds the right entry next to a number: one malformed entry voids the
  // whole grant.
  for (const Json& granted : {Json::array({std::string(appBundle) + "|adhoc:none"}), Json::array({std::string(appBundle) + "|apple", 5}),
                              Json("x")}) {
    Json untitled = computer.ask({{"op", "windows"}, {"granted", granted}});
    EXPECT_FALSE(untitled["payload"]["windows"][0].contains("title")) << granted;
  }
}

TEST(Windows, ListsAtMostFifty) {
  std::vector<Json> windows;
  // The ids rise with the position, so finding 50 as the last of 50 shows that the front of the
  // list is kept.
  for (int id = 1; id <= 80; ++id) windows.push_back(captureWindow(id, {0, 0, 100, 100}));
  Capturer computer(captureWorld(windows));
  Json listed = computer.ask({{"op", "windows"}})["payload"]["windows"];
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.back()["windowId"], 50);
}

TEST(Windows, TellsAMissingPermissionFromAFailure) {
  Json world = captureWorld({}, {{"contentError", "the service broke"}});
  Capturer granted(world);
  EXPECT_EQ(granted.ask({{"op", "windows"}})["error"], Json({{"code", "FAILED"}, {"message", "the service broke"}}));
  // "contentError" stays set, so the second helper shows that a missing permission is reported in
  // place of the service's own error.
  world["permissions"]["screenRecording"]["granted"] = false;
  Capturer refused(world);
  EXPECT_EQ(refused.ask({{"op", "windows"}})["error"],
            Json({{"code", "PERMISSION_NEEDED"},
                  {"message", "Kelvo is not allowed to see the screen: allow it in System Settings \u203a Privacy & "
                              "Security \u203a Screen & System Audio Recording"}}));
}

TEST(Capture, FailsInOrder) {
  // Two cases break two rules at once to pin down the order: a locked screen outranks the relative
  // path, and a wrong app outranks a wrong signer. "Display" with a capital does not count as a
  // display target, so the request is taken as one for a window, has no windowId and ends as
  // STALE.
  struct {
    const char* name;
    std::function<void(Json&)> changeWorld;
    Json request;
    Json error;
  } cases[] = {
      {"locked before a bad out", [](Json& w) { w["session"]["CGSSessionScreenIsLocked"] = true; }, {{"out", "x.jpg"}},
       {{"code", "LOCKED"}, {"message", "the screen is locked"}}},
      {"a relative out", [](Json&) {}, {{"out", "x.jpg"}}, {{"code", "BAD_PARAMS"}, {"message", "out"}}},
      {"no out", [](Json&) {}, {{"out", nullptr}}, {{"code", "BAD_PARAMS"}, {"message", "out"}}},
      {"a display that does not exist", [](Json&) {}, {{"target", "display"}, {"display", 1}},
       {{"code", "NOT_FOUND"}, {"message", "no such display"}}},
      {"a negative display", [](Json&) {}, {{"target", "display"}, {"display", -1}},
       {{"code", "NOT_FOUND"}, {"message", "no such display"}}},
      {"Display is not display", [](Json&) {}, {{"target", "Display"}},
       {{"code", "STALE"}, {"message", "the window is gone; look again"}}},
      {"a window not on screen", [](Json&) {}, {{"windowId", 99}},
       {{"code", "STALE"}, {"message", "the window is gone; look again"}}},
      {"a window without an app", [](Json&) {}, {{"windowId", 4}},
       {{"code", "STALE"}, {"message", "the window is gone; look again"}}},
      {"a refused app's window", [](Json&) {}, {{"windowId", 2}},
       {{"code", "APP_REFUSED"}, {"message", "Kelvo does not look at this app"}}},
      {"the desktop app's window", [](Json&) {}, {{"windowId", 3}},
       {{"code", "APP_REFUSED"}, {"message", "Kelvo does not look at this app"}}},
      {"another app, checked before the signer", [](Json&) {}, {{"windowId", 1}, {"app", "com.x"}, {"signer", "y"}},
       {{"code", "STALE"}, {"message", "the window belongs to another app"}}},
      {"another signer", [](Json&) {}, {{"windowId", 1}, {"app", appBundle}, {"signer", "y"}},
       {{"code", "STALE"}, {"message", "the app's signature changed"}}},
      {"the service cannot picture it", [](Json& w) { w["capture"]["pictureError"] = "no picture today"; },
       {{"windowId", 1}}, {{"code", "FAILED"}, {"message", "no picture today"}}},
  };
  for (const auto& c : cases) {
    // Window 1 is an ordinary one, 2 belongs to the refused app, 3 to the desktop app, and 4 has
    // no pid and so no app.
    Json world = captureWorld({captureWindow(1, {0, 30, 200, 100}), captureWindow(2, {0, 30, 200, 100}, {{"pid", 600}}),
                               captureWindow(3, {0, 30, 200, 100}, {{"pid", kelvoPid}}),
                               {{"id", 4}, {"frame", {0, 30, 200, 100}}}});
    // Must come before Capturer is built, whose constructor writes the world out and starts the
    // helper.
    c.changeWorld(world);
    Capturer computer(world);
    // Stands in for a picture from an earlier request: a capture that fails must leave it as it
    // was. It can be written only now, because the directory belongs to `computer`.
    std::ofstream(computer.out()) << "earlier picture";
    EXPECT_EQ(computer.capture(c.request)["error"], c.error) << c.name;
    std::ifstream kept(computer.out());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "earlier picture") << c.name;
  }
}

TEST(Capture, FitsThePictureAndTellsItsScale) {
  struct {
    const char* name;
    Json frame;
    double pixelsPerPoint;
    const char* content;
    // Null leaves the member out of the request, which gives the default of 1280. Numbers are held
    // between 640 and 1568, and text counts as no number, so "900" gives 1280 too.
    Json maxSide;
    // The longer side shrinks to the limit and the other follows: 1000 by 800 points at 2 pixels
    // each are 2000 by 1600 pixels, which become 1280 by 1024. A picture of 100 by 60 is under the
    // limit and is not enlarged.
    int width, height;
    // Points on the screen for one pixel of the picture, frame width over picture width: 1000 /
    // 1280 is 0.78125, and 1568 / 784 is 2. It does not depend on the display's own density.
    double scale;
  } cases[] = {
      {"2 pixels per point", {0, 30, 1000, 800}, 2, "screen", nullptr, 1280, 1024, 0.78125},
      {"small and sharp: one round", {0, 30, 100, 60}, 1, "screen", nullptr, 100, 60, 1},
      {"maxSide 100 means 640", {0, 30, 1000, 800}, 1, "flat", 100, 640, 512, 1.5625},
      {"maxSide 5000 means 1568", {0, 30, 2000, 1000}, 1, "flat", 5000, 1568, 784, 2000.0 / 1568},
      {"maxSide as text means 1280", {0, 30, 2000, 1000}, 1, "flat", "900", 1280, 640, 1.5625},
      {"noise too big at every factor takes half the side", {0, 30, 1568, 1254}, 1, "noise", 1568, 784, 627, 2},
  };
  for (const auto& c : cases) {
    Json world = captureWorld({captureWindow(1, c.frame, {{"content", c.content}})});
    world["capture"]["displays"][0]["scale"] = c.pixelsPerPoint;
    Capturer computer(world);
    Json request = {{"windowId", 1}, {"app", appBundle}, {"signer", "apple"}};
    if (!c.maxSide.is_null()) request["maxSide"] = c.maxSide;
    Json answer = computer.capture(request);
    // Has to end the test on failure: without a payload, looking up members in the const null
    // below would throw.
    ASSERT_EQ(answer["ok"], true) << c.name << answer;
    const Json& payload = answer["payload"];
    EXPECT_EQ(payload["width"], c.width) << c.name;
    EXPECT_EQ(payload["height"], c.height) << c.name;
    EXPECT_DOUBLE_EQ(payload["scale"].get<double>(), c.scale) << c.name;
    EXPECT_EQ(payload["frame"], c.frame) << c.name;
    EXPECT_EQ(payload["appName"], "Example") << c.name;
    EXPECT_EQ(jpegSize(computer.out()), std::pair(c.width, c.height)) << c.name;
    EXPECT_EQ(payload["size"], std::filesystem::file_size(computer.out())) << c.name;
    // The limit in bytes that the noise case runs into. Noise compresses badly, so the picture of
    // 1568 by 1254 does not fit and comes out at half the side, 784 by 627.
    EXPECT_LE(payload["size"].get<std::size_t>(), 1000000u) << c.name;
  }
}

// The colour at the middle of the JPEG file, read back with the decoder.
std::array<int, 3> middleColour(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  auto [width, height] = jpegSize(path);
  // Three bytes for a pixel. The cast makes the product a std::size_t from the start instead of an
  // int.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  tjhandle decoder = tjInitDecompress();
  // The pitch of 0 after the width means rows packed without padding, which the index arithmetic
  // below depends on.
  tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pixels.data(), width, 0,
                height, TJPF_RGB, 0);
  tjDestroy(decoder);
  // Row times width plus column, times 3: in a picture of 1280 by 640 that is (320 * 1280 + 640) *
  // 3 = 1230720. The picture must have at least one pixel.
  const unsigned char* middle = &pixels[(static_cast<std::size_t>(height / 2) * width + width / 2) * 3];
  return {middle[0], middle[1], middle[2]};
}

TEST(Capture, FitsEachPictureOfASessionAfresh) {
  Capturer computer(captureWorld({captureWindow(1, {0, 30, 2000, 1000}, {{"content", "flat"}}),
                                  captureWindow(2, {0, 30, 1000, 2000}, {{"content", "gradient"}})}));
  // Json::array() is spelled out because plain braces would not make an empty JSON array.
  computer.ask({{"op", "refused"}, {"exact", Json::array()}});
  // One helper takes a wide window, a tall one and the wide one again, so a size or pixels kept
  // from the picture before would show. At 2 pixels per point 2000 by 1000 becomes 4000 by 2000
  // and is fitted to 1280 by 640; the tall window gives the same turned round.
  struct {
    int window;
    std::pair<int, int> size;
    std::array<int, 3> colour;
  } pictures[] = {{1, {1280, 640}, {40, 110, 200}}, {2, {640, 1280}, {128, 128, 128}}, {1, {1280, 640}, {40, 110, 200}}};
  for (const auto& picture : pictures) {
    Json answer = computer.capture({{"windowId", picture.window}});
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(jpegSize(computer.out()), picture.size) << "window " << picture.window;
    std::array<int, 3> colour = middleColour(computer.out());
    for (int channel = 0; channel < 3; ++channel) {
      // JPEG is lossy, so a channel may be off by up to 8.
      EXPECT_NEAR(colour[channel], picture.colour[channel], 8) << "window " << picture.window << " channel " << channel;
    }
  }
}

TEST(Capture, ReplacesTheFileWholeForItsOwnerOnly) {
  Capturer computer(captureWorld({captureWindow(1, {0, 30, 300, 200})}));
  // The old file is made readable for others on the next line, so the mode 0600 found afterwards
  // cannot have been carried over from it.
  std::ofstream(computer.out()) << "earlier picture";
  ::chmod(computer.out().c_str(), 0644);
  ASSERT_EQ(computer.capture({{"windowId", 1}})["ok"], true);
  struct stat status {};
  ::stat(computer.out().c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(jpegSize(computer.out()), std::pair(600, 400));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(computer.directory.path())) {
    files += entry.path().extension() == ".tmp";
  }
  EXPECT_EQ(files, 0u) << "no temporary file is left";

  // The helper does not create a missing directory; the message passes on the system's own words
  // for the error.
  Json failed = computer.capture({{"windowId", 1}, {"out", computer.directory.file("missing/picture.jpg")}});
  EXPECT_EQ(failed["error"]["code"], "FAILED");
  EXPECT_NE(failed["error"]["message"].get<std::string>().find("No such file or directory"), std::string::npos);
}

// Whether a directory holds a hidden or temporary file.
bool holdsLeftovers(const std::filesystem::path& directory) {
  std::error_code absent;
  // With the error_code, a directory that does not exist gives an empty range instead of an
  // exception, so the answer is false.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, absent)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with('.') || name.ends_with(".tmp")) return true;
  }
  return false;
}

TEST(Capture, TellsWhyThePictureCannotBeSavedAndLeavesNothingBehind) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& shots)> spoil;  // done while the service takes its time
    std::string reason;
  };
  std::vector<Case> cases = {
      {"the directory disappears", [](const fs::path& shots) { fs::remove_all(shots); }, "No such file or directory"},
      {"a directory takes the picture's name", [](const fs::path& shots) { fs::create_directory(shots / "picture.jpg"); },
       "Is a directory"},
      {"a file takes the directory's name",
       [](const fs::path& shots) {
         // The directory has to go first, since a file cannot be opened for writing under the name
         // of an existing directory.
         fs::remove_all(shots);
         std::ofstream(shots) << "not a directory";
       },
       "Not a directory"},
  };
  if (::geteuid() != 0) {  // the superuser writes anywhere
    cases.push_back({"the directory is not writable", [](const fs::path& shots) { fs::permissions(shots, fs::perms::owner_read | fs::perms::owner_exec); },
                     "Permission denied"});
  }
  for (const Case& c : cases) {
    // The half second of delay leaves time for `spoil` to run after the request is sent and before
    // the picture is saved.
    Capturer computer(captureWorld({captureWindow(1, {0, 30, 300, 200})}, {{"pictureDelay", 0.5}}));
    fs::path shots = computer.directory.file("shots");
    fs::create_directory(shots);
    // Written directly, because ask() would wait for the answer and `spoil` would come too late.
    computer.process->write(Json{{"op", "capture"}, {"windowId", 1}, {"out", (shots / "picture.jpg").string()}}.dump() + "\n");
    c.spoil(shots);
    Json answer = computer.next(10s);
    EXPECT_EQ(answer["error"]["code"], "FAILED") << c.name << ": " << answer;
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.reason), std::string::npos) << c.name << ": " << answer;
    // Tells most where a directory holds the picture's name: "shots" still takes new files then,
    // so a temporary one would stay there unless it was removed.
    EXPECT_FALSE(holdsLeftovers(computer.directory.path())) << c.name;
  }
}

TEST(Capture, LeavesRefusedAppsOutOfDisplayPictures) {
  // Display pictures need no windows in the world; the apps to leave out come from the list of
  // apps.
  Capturer computer(captureWorld({}));
  Json answer = computer.capture({{"target", "display"}});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["payload"]["frame"], Json({0, 0, 1440, 900}));
  EXPECT_FALSE(answer["payload"].contains("app"));
  Json recorded = computer.journal().back();
  EXPECT_EQ(recorded["kind"], "capture");
  EXPECT_EQ(recorded["display"], 7);
  EXPECT_EQ(recorded["excluding"], Json({kelvoPid, 600})) << "the desktop app and the refused app";
  // The service is asked for full resolution, 1440 by 900 points at 2 pixels each; fitting to the
  // size limit comes later.
  EXPECT_EQ(recorded["size"], Json({2880, 1800}));
}

TEST(Capture, GivesUpOnASilentServiceButNotOnOtherRequests) {
  Capturer computer(captureWorld({captureWindow(1, {0, 30, 300, 200})}, {{"pictureNeverAnswers", true}}));
  auto started = std::chrono::steady_clock::now();
  computer.process->write(Json{{"id", "slow"}, {"op", "capture"}, {"windowId", 1}, {"out", computer.out()}}.dump() + "\n");
  // ask() returns whichever line comes next, so an answer to "slow" arriving first would fail the
  // check of the id.
  EXPECT_EQ(computer.ask({{"id", "quick"}, {"op", "status"}})["id"], "quick") << "not held up";
  Json answer = computer.next(30s);
  EXPECT_EQ(answer["error"], Json({{"code", "TIMEOUT"}, {"message", "the screen did not answer in time"}}));
  // A second less than the ten that a capture waits, as a margin for the clock.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
  EXPECT_FALSE(std::filesystem::exists(computer.out()));
}

TEST(Capture, ABurstOnAHangingServiceTimesOutTogether) {
  constexpr int burst = 200;
  Capturer computer(captureWorld({captureWindow(1, {0, 30, 300, 200})}, {{"pictureNeverAnswers", true}}));
  auto started = std::chrono::steady_clock::now();
  std::string lines;
  for (int n = 0; n < burst; ++n) {
    lines += Json{{"id", n}, {"op", "capture"}, {"windowId", 1}, {"out", computer.out()}}.dump() + "\n";
  }
  computer.process->write(lines);
  EXPECT_EQ(computer.ask({{"id", "quick"}, {"op", "status"}})["id"], "quick") << "not held up";
  // A set, so that an id answered twice counts once: 200 distinct ids in 200 answers mean one
  // answer for each request.
  std::set<int> timedOut;
  for (int n = 0; n < burst; ++n) {
    Json answer = computer.next(60s);
    ASSERT_FALSE(answer.is_null()) << "answered " << n << " of " << burst;
    EXPECT_EQ(answer["error"]["code"], "TIMEOUT");
    timedOut.insert(answer["id"].get<int>());
  }
  EXPECT_EQ(timedOut.size(), std::size_t(burst));
  // Each waits its own ten seconds, not ten for every capture ahead of it (which took 1,000 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST(Windows, WaitsForAServiceThatNeverListsWhileOthersGoOn) {
  // A window capture needs the same list of windows as the "windows" request, so this one setting
  // holds up both.
  Capturer computer(captureWorld({captureWindow(1, {0, 30, 300, 200})}, {{"contentNeverAnswers", true}}));
  computer.process->write(Json{{"id", "windows"}, {"op", "windows"}}.dump() + "\n" +
                          Json{{"id", "capture"}, {"op", "capture"}, {"windowId", 1}, {"out", computer.out()}}.dump() +
                          "\n");
  EXPECT_EQ(computer.ask({{"id", "quick"}, {"op", "status"}})["id"], "quick");
  EXPECT_EQ(computer.ask({{"id", "look"}, {"op", "selection"}})["id"], "look");
  // The answers to "quick" and "look" have been read by now, so a line arriving within these 2
  // seconds could only belong to one of the two waiting requests.
  EXPECT_TRUE(computer.next(2s).is_null()) << "neither the list nor the picture is answered, nor failed";
}

}  // namespace
}  // namespace kelvo::test
