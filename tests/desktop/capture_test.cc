// Window lists and pictures of the real desktop, through the binary; the
// pictures are decoded and their pixels compared with what the test app paints.

#include <signal.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include "tests/desktop/desktop_fixture.h"

namespace kelvo::test {
namespace {

// Where the test app paints pure red, in its window picture (decorations included).
constexpr int redLeft = 93, redTop = 525, redWidth = 360, redHeight = 100;

struct Rgb {
  double red = 0, green = 0, blue = 0;
};

// The mean colour of a rectangle of the JPEG file, inset so that blurred edges do not count.
Rgb meanColour(const std::string& path, int left, int top, int width, int height) {
  std::string data = contents(path);
  tjhandle decoder = tjInitDecompress();
  int w = 0, h = 0, subsampling = 0, colours = 0;
  tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &w, &h, &subsampling,
                      &colours);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
  tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pixels.data(), w, 0, h,
                TJPF_RGB, 0);
  tjDestroy(decoder);
  Rgb sum;
  int count = 0;
  for (int y = top + 5; y < top + height - 5 && y < h; ++y) {
    for (int x = left + 5; x < left + width - 5 && x < w; ++x) {
      const unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
      sum.red += pixel[0], sum.green += pixel[1], sum.blue += pixel[2];
      ++count;
    }
  }
  if (count == 0) return {-1, -1, -1};
  return {sum.red / count, sum.green / count, sum.blue / count};
}

bool red(const Rgb& colour) { return colour.red > 200 && colour.green < 60 && colour.blue < 60; }

struct Screen : Desktop {
  Json windows(Json granted = Json::array()) { return ask({{"op", "windows"}, {"granted", granted}})["payload"]; }
  Json windowOf(const std::string& app) {
    Json listed = windows();
    for (const Json& window : listed["windows"]) {
      if (window["app"] == app) return window;
    }
    return Json();
  }
  Json capture(Json fields) {
    Json request = {{"op", "capture"}, {"out", directory.file("picture.jpg")}};
    request.update(fields);
    return ask(request);
  }
  std::string picture() const { return directory.file("picture.jpg"); }
  TemporaryDirectory directory;
};

TEST(RealScreen, ListsOrdinaryWindowsWithTitlesOnlyForGrantedApps) {
  ChildProcess dock("/usr/bin/python3", {KELVO_SCRIPT_APP_PATH, "app.kelvo.Dock", "dock"});
  Screen screen;
  Json listed;
  bool dockUp = false;
  for (int tries = 0; tries < 100 && !dockUp; ++tries) {  // the dock's window is up once X lists its process
    std::this_thread::sleep_for(50ms);
    dockUp = std::system("xdotool search --classname script_app.py >/dev/null 2>&1") == 0;
  }
  listed = screen.windows({testApp + "|" + testAppSigner()});
  std::map<std::string, Json> byApp;
  for (const Json& window : listed["windows"]) byApp[window["app"].get<std::string>()] = window;
  ASSERT_TRUE(byApp.contains(testApp)) << listed;
  EXPECT_EQ(byApp[testApp]["frame"], Json({100.0, 80.0, 802.0, 725.0})) << "decorations included";
  EXPECT_EQ(byApp[testApp]["title"], "Kelvo Test App");
  EXPECT_EQ(byApp[testApp]["signer"], testAppSigner());
  ASSERT_TRUE(byApp.contains(widgetFactory));
  EXPECT_FALSE(byApp[widgetFactory].contains("title")) << "not granted";
  EXPECT_FALSE(byApp.contains("app.kelvo.Dock")) << "docks are not on the ordinary layer";
  EXPECT_EQ(listed["displays"], Json::parse(R"([{"height":1080,"id":1,"index":0,"width":1920}])"));
}

TEST(RealScreen, PicturesAWindowEvenWhenCovered) {
  Screen screen;
  Json window = screen.windowOf(testApp);
  ASSERT_FALSE(window.is_null());
  Json answer = screen.capture({{"windowId", window["windowId"]}, {"app", testApp}, {"signer", testAppSigner()}});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["payload"]["width"], 802);
  EXPECT_EQ(answer["payload"]["scale"], 1.0);
  EXPECT_TRUE(red(meanColour(screen.picture(), redLeft, redTop, redWidth, redHeight)));

  // Another window over the red block.
  ChildProcess cover(KELVO_TEST_APP_PATH, {"--id", "app.kelvo.Cover", "--x", "100", "--y", "80", "--rows", "0"});
  Json covering;
  for (int tries = 0; tries < 100 && covering.is_null(); ++tries) {
    std::this_thread::sleep_for(50ms);
    covering = screen.windowOf("app.kelvo.Cover");
  }
  ASSERT_FALSE(covering.is_null());
  std::this_thread::sleep_for(300ms);
  answer = screen.capture({{"windowId", window["windowId"]}});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_TRUE(red(meanColour(screen.picture(), redLeft, redTop, redWidth, redHeight)));
}

TEST(RealScreen, LeavesRefusedAppsOutOfDisplayPictures) {
  Screen screen;
  std::this_thread::sleep_for(userQuiet);
  ASSERT_EQ(screen.act("focus")["ok"], true) << "the test app in front, its red block showing";
  Json window = screen.windowOf(testApp);
  ASSERT_FALSE(window.is_null());
  const Json& frame = window["frame"];
  auto redBlock = [&] {
    Json answer = screen.capture({{"target", "display"}, {"maxSide", 1568}});
    EXPECT_EQ(answer["ok"], true) << answer;
    double scale = answer["payload"]["scale"];
    auto at = [&](double screenPoint) { return static_cast<int>(screenPoint / scale); };
    return meanColour(screen.picture(), at(frame[0].get<double>() + redLeft), at(frame[1].get<double>() + redTop),
                      at(redWidth), at(redHeight));
  };
  EXPECT_TRUE(red(redBlock())) << "shown while the app is not refused";
  screen.ask({{"op", "refused"}, {"exact", {testApp}}});
  Rgb left = redBlock();
  EXPECT_FALSE(red(left)) << "none of the refused app's pixels: " << left.red << " " << left.green << " " << left.blue;
  EXPECT_EQ(screen.capture({{"windowId", window["windowId"]}})["error"]["code"], "APP_REFUSED");
}

TEST(RealScreen, SaysAWindowIsGone) {
  Screen screen;
  Json window;
  {
    ChildProcess app(KELVO_TEST_APP_PATH, {"--id", "app.kelvo.Brief", "--x", "1000", "--y", "300", "--rows", "0"});
    for (int tries = 0; tries < 100 && window.is_null(); ++tries) {
      std::this_thread::sleep_for(50ms);
      window = screen.windowOf("app.kelvo.Brief");
    }
    ASSERT_FALSE(window.is_null());
    app.closeInput();
    ::kill(app.pid(), SIGKILL);
    app.wait();
  }
  Json answer = screen.capture({{"windowId", window["windowId"]}});
  EXPECT_EQ(answer["error"], Json({{"code", "STALE"}, {"message", "the window is gone; look again"}}));
}

}  // namespace
}  // namespace kelvo::test
