// Window lists and pictures of the real desktop, through the binary, on X11
// and on GNOME on Wayland; the pictures are decoded and their pixels compared
// with what the test app paints.

#include <signal.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include "tests/desktop/desktop_fixture.h"

namespace kelvo::test {
namespace {

// The size of the test app's block of pure red, in its own units.
constexpr int redWidth = 360, redHeight = 100;
// The largest side a picture may have.
constexpr double mostPixels = 1568;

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
  // Waits until the app's window is listed.
  Json windowWhenUp(const std::string& app) {
    Json window;
    for (int tries = 0; tries < 100 && window.is_null(); ++tries) {
      std::this_thread::sleep_for(50ms);
      window = windowOf(app);
    }
    return window;
  }
  // Whether the red block is where the picture's `scale` (points per pixel) and its frame's corner put it.
  bool redInPicture(double scale, double left = 0, double top = 0) const {
    auto at = [&](double points) { return static_cast<int>(points / scale); };
    const TestDesktop& desktop = testDesktop();
    return red(meanColour(picture(), at(left + desktop.redLeft), at(top + desktop.redTop), at(redWidth * desktop.scale),
                          at(redHeight * desktop.scale)));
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
  Screen screen;
  Json listed = screen.windows({testApp + "|" + testAppSigner()});
  std::map<std::string, Json> byApp;
  for (const Json& window : listed["windows"]) byApp[window["app"].get<std::string>()] = window;
  ASSERT_TRUE(byApp.contains(testApp)) << listed;
  const Json& frame = byApp[testApp]["frame"];
  EXPECT_EQ(Json({frame[2], frame[3]}), testDesktop().testAppSize) << "decorations included";
  // Wayland lets no app place its window; on X11 it is where the app asked.
  if (!testDesktop().gnome) {
    EXPECT_EQ(Json({frame[0], frame[1]}), Json({100.0 * testDesktop().scale, 80.0 * testDesktop().scale}));
  }
  EXPECT_EQ(byApp[testApp]["title"], "Kelvo Test App");
  EXPECT_EQ(byApp[testApp]["signer"], testAppSigner());
  ASSERT_TRUE(byApp.contains(bigList));
  EXPECT_FALSE(byApp[bigList].contains("title")) << "not granted";
  EXPECT_EQ(listed["displays"], testDesktop().displays);
}

// A dock (a window of another layer) is left out. Wayland clients cannot make docks on GNOME.
TEST(RealScreen, LeavesDocksOutOfTheWindowList) {
  if (testDesktop().gnome) GTEST_SKIP() << "GNOME lets no app make a dock";
  ChildProcess dock("/usr/bin/python3", {KELVO_SCRIPT_APP_PATH, "app.kelvo.Dock", "dock"});
  Screen screen;
  bool dockUp = false;
  for (int tries = 0; tries < 100 && !dockUp; ++tries) {  // the dock's window is up once X lists its process
    std::this_thread::sleep_for(50ms);
    dockUp = run("xdotool search --classname script_app.py");
  }
  ASSERT_TRUE(dockUp);
  Json listed = screen.windows();
  for (const Json& window : listed["windows"]) EXPECT_NE(window["app"], "app.kelvo.Dock") << listed;
}

// Pictures taken one after the other each show the screen as it is then.
TEST(RealScreen, PicturesAWindowEvenWhenCovered) {
  Screen screen;
  Json window = screen.windowOf(testApp);
  ASSERT_FALSE(window.is_null());
  ASSERT_TRUE(raiseWindow(window["windowId"]));
  std::this_thread::sleep_for(300ms);
  auto redOnScreen = [&] {
    Json answer = screen.capture({{"target", "display"}});
    EXPECT_EQ(answer["ok"], true) << answer;
    return screen.redInPicture(answer["payload"]["scale"], window["frame"][0], window["frame"][1]);
  };
  EXPECT_TRUE(redOnScreen()) << "in front";
  Json answer = screen.capture(
      {{"windowId", window["windowId"]}, {"app", testApp}, {"signer", testAppSigner()}, {"maxSide", mostPixels}});
  ASSERT_EQ(answer["ok"], true) << answer;
  // One pixel a point, fitted into the largest picture.
  const Json& size = testDesktop().testAppSize;
  double scale = std::max(1.0, std::max(size[0].get<double>(), size[1].get<double>()) / mostPixels);
  EXPECT_EQ(answer["payload"]["scale"], scale);
  EXPECT_EQ(answer["payload"]["width"], std::round(size[0].get<double>() / scale));
  EXPECT_EQ(answer["payload"]["frame"], window["frame"]);
  EXPECT_TRUE(screen.redInPicture(scale));

  // Another window, filling the screen, over the red block.
  ChildProcess cover("/usr/bin/python3", {KELVO_SCRIPT_APP_PATH, "app.kelvo.Cover", "cover"});
  ASSERT_FALSE(screen.windowWhenUp("app.kelvo.Cover").is_null());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(redOnScreen()) << "covered on the screen";
  answer = screen.capture({{"windowId", window["windowId"]}});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_TRUE(screen.redInPicture(answer["payload"]["scale"]));
  cover.closeInput();
  ::kill(cover.pid(), SIGKILL);
  cover.wait();
}

TEST(RealScreen, LeavesRefusedAppsOutOfDisplayPictures) {
  Screen screen;
  Json window = screen.windowOf(testApp);
  ASSERT_FALSE(window.is_null());
  ASSERT_TRUE(raiseWindow(window["windowId"])) << "the test app in front, its red block showing";
  std::this_thread::sleep_for(300ms);
  const Json& frame = window["frame"];
  auto redBlock = [&] {
    Json answer = screen.capture({{"target", "display"}, {"maxSide", mostPixels}});
    EXPECT_EQ(answer["ok"], true) << answer;
    double scale = answer["payload"]["scale"];
    auto at = [&](double screenPoint) { return static_cast<int>(screenPoint / scale); };
    const TestDesktop& desktop = testDesktop();
    return meanColour(screen.picture(), at(frame[0].get<double>() + desktop.redLeft),
                      at(frame[1].get<double>() + desktop.redTop), at(redWidth * desktop.scale),
                      at(redHeight * desktop.scale));
  };
  EXPECT_TRUE(red(redBlock())) << "shown while the app is not refused";
  screen.ask({{"op", "refused"}, {"exact", {testApp}}});
  Rgb left = redBlock();
  EXPECT_FALSE(red(left)) << "none of the refused app's pixels: " << left.red << " " << left.green << " " << left.blue;
  EXPECT_EQ(screen.capture({{"windowId", window["windowId"]}})["error"]["code"], "APP_REFUSED");
}

TEST(RealScreen, PicturesNothingWhileLocked) {
  Screen screen;
  Json window = screen.windowOf(testApp);
  ASSERT_FALSE(window.is_null());
  ASSERT_TRUE(lockScreen(true));
  Json listed = screen.ask({{"op", "windows"}, {"granted", Json::array()}});
  Json pictured = screen.capture({{"windowId", window["windowId"]}});
  ASSERT_TRUE(lockScreen(false));
  EXPECT_EQ(listed["ok"], true) << "the apps are still found: " << listed;
  EXPECT_EQ(pictured["error"]["code"], "LOCKED") << pictured;
  EXPECT_EQ(screen.capture({{"windowId", window["windowId"]}})["ok"], true) << "unlocked again";
}

// The extension tells the session's windows only to the helpers its settings
// name (the test desktop names its builds' and gdbus): any other program is
// refused, and a helper left out says what to run.
TEST(RealScreen, TheShellExtensionAnswersOnlyTheHelpersItNames) {
  if (!testDesktop().gnome) GTEST_SKIP() << "the extension serves GNOME only";
  ChildProcess other("/bin/sh", {"-c", "dbus-send --session --print-reply --dest=org.gnome.Shell /app/kelvo/Windows "
                                       "app.kelvo.Windows.State 2>&1"});
  EXPECT_NE(other.readRest().find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos);

  const std::string helpers = "${KELVO_TEST_DESKTOP_IN_ROOT:-} gsettings --schemadir "
                              "$HOME/.local/share/gnome-shell/extensions/windows@kelvo.app/schemas ";
  ChildProcess named("/bin/sh", {"-c", helpers + "get app.kelvo.windows helpers"});
  std::string before = named.readRest();
  ASSERT_NE(before.find("kelvo-computer"), std::string::npos) << before;
  ASSERT_TRUE(run(helpers + "set app.kelvo.windows helpers \"['/usr/bin/gdbus']\""));
  Screen screen;
  Json listed = screen.ask({{"op", "windows"}, {"granted", Json::array()}});
  ASSERT_TRUE(run(helpers + "set app.kelvo.windows helpers \"" + before.substr(0, before.find('\n')) + "\""));
  EXPECT_EQ(listed["error"]["code"], "UNAVAILABLE") << listed;
  EXPECT_NE(listed["error"]["message"].get<std::string>().find("install-gnome-extension"), std::string::npos) << listed;
  EXPECT_FALSE(screen.windowWhenUp(testApp).is_null()) << "listed again once named";
}

// Without the shell extension the helper cannot see the windows, and says so rather than listing none.
TEST(RealScreen, NamesTheMissingShellExtension) {
  if (!testDesktop().gnome) GTEST_SKIP() << "the extension serves GNOME only";
  const std::string extensions = "org.gnome.Shell.Extensions";
  auto enabled = [&](bool on) {
    return run(gnomeCall("org.gnome.Shell", "/org/gnome/Shell", extensions + (on ? ".EnableExtension" : ".DisableExtension"),
                         "windows@kelvo.app"));
  };
  Screen screen;
  ASSERT_TRUE(enabled(false));
  Json listed = screen.ask({{"op", "windows"}, {"granted", Json::array()}});
  Json pictured = screen.capture({{"target", "display"}});
  ASSERT_TRUE(enabled(true));
  EXPECT_EQ(listed["error"]["code"], "UNAVAILABLE") << listed;
  EXPECT_NE(listed["error"]["message"].get<std::string>().find("windows@kelvo.app"), std::string::npos) << listed;
  EXPECT_EQ(pictured["error"]["code"], "UNAVAILABLE") << pictured;
  EXPECT_FALSE(screen.windowWhenUp(testApp).is_null()) << "listed again once the extension runs";
}

TEST(RealScreen, SaysAWindowIsGone) {
  Screen screen;
  Json window;
  {
    ChildProcess app(KELVO_TEST_APP_PATH, {"--id", "app.kelvo.Brief", "--x", "1000", "--y", "300", "--rows", "0"});
    window = screen.windowWhenUp("app.kelvo.Brief");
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
