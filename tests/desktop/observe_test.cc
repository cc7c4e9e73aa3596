// Looking at real apps: observe, hit, identity, refusal, the lock and the accessibility switch.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/desktop/desktop_fixture.h"

namespace kelvo::test {
namespace {

// Asks the helper behind Desktop about live apps on the test desktop and checks the JSON it
// answers. The usual path is to make a Desktop, observe an app by its id and expected signer, then
// read either the payload's window and elements or an error code. Expected signers for copied
// programs and scripts are hashed here from the files themselves, so they stay independent of the
// helper's answer. The shared test app, screen lock and accessibility switch outlive a single
// test, so a test that changes one has to put it back. Frames are arrays of x, y, width and
// height, which is how this check finds the far edges.
bool inside(const Json& frame, const Json& window) {
  return frame[0] >= window[0] && frame[1] >= window[1] &&
         frame[0].get<double>() + frame[2].get<double>() <= window[0].get<double>() + window[2].get<double>() &&
         frame[1].get<double>() + frame[3].get<double>() <= window[1].get<double>() + window[3].get<double>();
}

TEST(RealDesktop, ObservesTheTestAppsElements) {
  Desktop desktop;
  Json look = desktop.observe(testApp, testAppSigner());
  ASSERT_EQ(look["ok"], true) << look;
  const Json& payload = look["payload"];
  EXPECT_EQ(payload["signer"], testAppSigner());
  EXPECT_EQ(payload["window"]["title"], "Kelvo Test App");
  const Json& window = payload["window"]["frame"];
  EXPECT_EQ(window[2], testDesktop().testAppSize[0]) << "the window with its decorations: " << window;
  // The field below the red block, in its column: drawn where the window's picture shows it (to
  // within the app's unit: GTK 3 at 200 % tells whole units of two points).
  const Json* keysOnly = element(look, "AXTextField", "Keys only");
  ASSERT_NE(keysOnly, nullptr);
  const TestDesktop& shown = testDesktop();
  const Json& keysFrame = keysOnly->at("frame");
  // The tolerance is scale minus one: at scale 1 the position must match exactly, at scale 2 it
  // may be off by one.
  EXPECT_NEAR(keysFrame[0].get<double>(), window[0].get<double>() + shown.redLeft, shown.scale - 1) << keysFrame;
  // The red block asks for 100 units of height and the grid puts 8 between rows, so the next row
  // starts 108 below the block's top, or 216 at scale 2.
  EXPECT_NEAR(keysFrame[1].get<double>(), window[1].get<double>() + shown.redTop + 108 * shown.scale, shown.scale - 1)
      << keysFrame;
  // The entry fills its grid column, whose width comes from the list's requested 360 units; at
  // scale 2 that is 720.
  EXPECT_EQ(keysFrame[2], 360.0 * shown.scale);

  const Json* name = element(look, "AXTextField", "Name");
  ASSERT_NE(name, nullptr) << "a field is named by its label";
  // The app never sets the focus itself, so GTK gives it to the window's first field.
  EXPECT_EQ(name->value("focused", false), true);
  ASSERT_NE(element(look, "AXTextField", "City"), nullptr);
  const Json* password = element(look, "AXTextField/AXSecureTextField", "Password");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->value("secure", false), true);
  EXPECT_FALSE(password->contains("value")) << "a password field's text is never shown";
  ASSERT_NE(element(look, "AXButton", "Count"), nullptr);
  ASSERT_NE(element(look, "AXButton", "Open dialog"), nullptr);
  ASSERT_NE(element(look, "AXCheckBox", "Remember me"), nullptr);
  bool welcome = false;
  for (const Json& found : payload["elements"]) {
    EXPECT_FALSE(found.contains("remote")) << "every element is the app's own: " << found;
    welcome = welcome || (found["role"] == "AXStaticText" && found["value"] == "Welcome to the test app");
    // Elements may come without a frame, so only those that carry one are held to the window's
    // bounds.
    if (found.contains("frame")) {
      EXPECT_TRUE(inside(found["frame"], window)) << found;
    }
  }
  EXPECT_TRUE(welcome);
  const Json* row = element(look, "AXCell", "Row 1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->value("value", ""), "Row 1");
}

TEST(RealDesktop, ObservesAnAppNobodyHereWrote) {
  Desktop desktop;
  // This look carries a signer that cannot match, and STALE is the expected answer. An app that is
  // not running gives STALE too, so only the second look proves that the app is there and that the
  // hash is right.
  std::string signer = desktop.observe(widgetFactory, "unknown")["error"]["code"] == "STALE"
                           ? "adhoc:" + fileSha256("/usr/bin/gtk3-widget-factory")
                           : "";
  Json look = desktop.observe(widgetFactory, signer, {{"maxElements", 300}});
  ASSERT_EQ(look["ok"], true) << look;
  // Indexing the map yields 0 for a role that was not seen, so a missing role fails its count
  // below instead of throwing.
  std::map<std::string, int> roles;
  for (const Json& found : look["payload"]["elements"]) ++roles[found["role"].get<std::string>()];
  EXPECT_GE(roles["AXButton"], 5);
  // A toggle may be reported with or without its subrole, so both spellings count towards the same
  // minimum.
  EXPECT_GE(roles["AXCheckBox"] + roles["AXCheckBox/AXToggle"], 3);
  EXPECT_GE(roles["AXRadioButton"], 2);
  EXPECT_GE(roles["AXTextField"], 1);
  EXPECT_TRUE(look["payload"]["window"].contains("frame"));
}

TEST(RealDesktop, CutsAVeryLongListShort) {
  Desktop desktop;
  Json look = desktop.observe(bigList, testAppSigner(), {{"maxElements", 50}});
  ASSERT_EQ(look["ok"], true) << look;
  EXPECT_EQ(look["payload"]["elements"].size(), 50u);
  EXPECT_EQ(look["payload"].value("truncated", false), true);
  // The limit covers elements of every role, so the cells found here can be fewer than 300.
  look = desktop.observe(bigList, testAppSigner(), {{"maxElements", 300}});
  ASSERT_EQ(look["ok"], true) << look;
  std::size_t rows = 0;
  for (const Json& found : look["payload"]["elements"]) {
    if (found["role"] != "AXCell") continue;
    // Counting before comparing makes the first cell match "Row 1". One skipped or swapped row
    // makes the comparison fail.
    ++rows;
    EXPECT_EQ(found["value"], "Row " + std::to_string(rows)) << "the rows in their order";
  }
  EXPECT_GE(rows, 150u) << "the list's first rows, up to the children a look reads of one element";
  EXPECT_LE(look["payload"]["elements"].size(), 300u);
}

TEST(RealDesktop, HitsWhatLiesAtAPoint) {
  Desktop desktop;
  Json look = desktop.observe(testApp, testAppSigner());
  const Json& count = element(look, "AXButton", "Count")->at("frame");
  const Json& password = element(look, "AXTextField/AXSecureTextField", "Password")->at("frame");
  // Adds half the size to the origin on one axis, with the size two places after its origin. A
  // frame of [100, 200, 80, 30] gives 140 for axis 0 and 215 for axis 1.
  auto middle = [](const Json& frame, int axis) { return frame[axis].get<double>() + frame[axis + 2].get<double>() / 2; };
  Json button = desktop.hit(testApp, testAppSigner(), middle(count, 0), middle(count, 1));
  // The whole payload is compared, so an extra key in the answer fails as well as a wrong name.
  EXPECT_EQ(button["payload"], Json({{"role", "AXButton"}, {"name", "Count"}}));
  Json secret = desktop.hit(testApp, testAppSigner(), middle(password, 0), middle(password, 1));
  EXPECT_EQ(secret["payload"]["secure"], true);
  const Json& empty = testDesktop().emptyPoint;
  EXPECT_EQ(desktop.hit(testApp, testAppSigner(), empty[0], empty[1])["error"]["code"], "STALE")
      << "the desktop or another app";
  EXPECT_EQ(desktop.hit(testApp, testAppSigner(), 300, 10)["error"]["code"], "FORBIDDEN") << "the top band";
}

TEST(RealDesktop, AHungAppCostsALookItsTimeOutsOnly) {
  Desktop desktop;
  // A separate process with its own id is stopped here, which leaves the shared test app running
  // for the last check.
  ChildProcess app(KELVO_TEST_APP_PATH, {"--id", "app.kelvo.Hung", "--name", "Hung", "--x", "1000", "--y", "300"});
  // The app must have answered once before it is stopped; otherwise a failed look could just mean
  // that it had not started.
  ASSERT_EQ(lookWhenUp(desktop, "app.kelvo.Hung", testAppSigner())["ok"], true);
  ::kill(app.pid(), SIGSTOP);
  // A stopped process keeps its connections open but answers nothing, so calls to it can only time
  // out. It is continued before the assertions because a failed ASSERT leaves the test at once and
  // would leave it stopped.
  Json look = desktop.observe("app.kelvo.Hung", testAppSigner());
  ::kill(app.pid(), SIGCONT);
  ASSERT_TRUE(look.is_object()) << "the helper answers while the app does not";
  // An error is accepted too; a successful look must admit that it is incomplete.
  if (look["ok"] == true) {
    EXPECT_EQ(look["payload"].value("truncated", false), true) << "the look's deadline cut it short: " << look;
  }
  EXPECT_EQ(desktop.observe(testApp, testAppSigner())["ok"], true) << "other apps are still seen";
}

TEST(RealDesktop, ChecksRefusalAndTheSigner) {
  Desktop desktop;
  EXPECT_EQ(desktop.observe(testApp, "adhoc:none")["error"]["code"], "STALE");
  // The case differs from the app's own id, app.kelvo.TestApp, so the refusal has to match
  // regardless of case. It comes after the signer check, which would otherwise meet the refusal.
  desktop.ask({{"op", "refused"}, {"exact", {"APP.kelvo.testapp"}}});
  EXPECT_EQ(desktop.observe(testApp, testAppSigner())["error"]["code"], "APP_REFUSED");
  EXPECT_EQ(desktop.observe("app.kelvo.NotRunning", "x")["error"]["code"], "STALE");
}

TEST(RealDesktop, TheSignerChangesWithTheExecutable) {
  TemporaryDirectory directory;
  std::string copy = directory.file("copied_app");
  std::filesystem::copy_file(KELVO_TEST_APP_PATH, copy);
  Desktop desktop;
  // The process object belongs to the call, so the first app is gone before the file is changed:
  // Linux does not let a running executable be opened for writing.
  auto startAndLook = [&](const std::string& signer) {
    ChildProcess app(copy, {"--id", "app.kelvo.Copy", "--name", "Copy", "--x", "1000", "--y", "300"});
    return lookWhenUp(desktop, "app.kelvo.Copy", signer);
  };
  std::string first = "adhoc:" + fileSha256(copy);
  EXPECT_EQ(startAndLook(first)["ok"], true);
  // The loader ignores bytes after the program's own, so the copy still starts. The temporary
  // stream closes at the end of the statement, which puts the bytes in the file before it is
  // hashed again.
  std::ofstream(copy, std::ios::app) << "changed";  // the same program, other bytes
  std::string second = "adhoc:" + fileSha256(copy);
  ASSERT_NE(first, second);
  // The same Desktop is used for both starts, so an identity remembered by app id alone would fail
  // here.
  Json look = startAndLook(second);
  EXPECT_EQ(look["ok"], true) << look;
}

TEST(RealDesktop, TellsTwoScriptsOfOneInterpreterApart) {
  TemporaryDirectory directory;
  const std::string python = "/usr/bin/python3";
  std::string script = contents(KELVO_SCRIPT_APP_PATH);
  directory.write("first.py", script);
  // The added comment line changes the script's hash but not what it does.
  directory.write("second.py", script + "# another app\n");
  ChildProcess first(python, {directory.file("first.py"), "app.kelvo.First"});
  ChildProcess second(python, {directory.file("second.py"), "app.kelvo.Second"});
  // The interpreter's raw digest and the script's raw digest are joined, hashed again and then
  // written as hex. Hashing the interpreter alone would give both apps the same signer.
  auto signer = [&](const std::string& name) {
    return "adhoc:" + hex(sha256(sha256(contents(python)) + sha256(contents(directory.file(name)))));
  };
  Desktop desktop;
  ASSERT_NE(signer("first.py"), signer("second.py"));
  Json firstLook = lookWhenUp(desktop, "app.kelvo.First", signer("first.py"));
  EXPECT_EQ(firstLook["ok"], true) << firstLook;
  EXPECT_EQ(lookWhenUp(desktop, "app.kelvo.Second", signer("second.py"))["ok"], true);
}

TEST(RealDesktop, FollowsTheScreenLock) {
  Desktop desktop;
  EXPECT_EQ(desktop.ask({{"op", "status"}})["payload"]["locked"], false);
  ASSERT_TRUE(lockScreen(true));
  EXPECT_EQ(desktop.ask({{"op", "status"}})["payload"]["locked"], true);
  EXPECT_EQ(desktop.observe(testApp, testAppSigner())["error"]["code"], "LOCKED");
  // The checks while locked are EXPECTs, so a failure among them still reaches this unlock.
  ASSERT_TRUE(lockScreen(false));
  EXPECT_EQ(desktop.observe(testApp, testAppSigner())["ok"], true);
}

// A login manager on a bus of the test's own, standing in for the system's.
TEST(RealDesktop, FollowsTheLoginSession) {
  const std::string directory = std::getenv("KELVO_TEST_DESKTOP");
  const std::string bus = "unix:path=" + directory + "/system-bus";
  ChildProcess daemon("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address", "--address=" + bus});
  // The daemon prints its address once it listens, so waiting for that line keeps the login
  // service from connecting too early.
  ASSERT_TRUE(daemon.readLine());
  const std::string session = directory + "/session.json";
  std::ofstream(session) << R"({"LockedHint": false, "Active": true})";
  // The service and the helper get the same bus address, so the helper finds this login manager
  // instead of the system's.
  const std::map<std::string, std::string> environment = {
      {"DBUS_SYSTEM_BUS_ADDRESS", bus}, {"KELVO_TEST_SESSION", session}, {"XDG_SESSION_ID", "7"}};
  ChildProcess logind("/usr/bin/python3", {KELVO_LOGIN_SERVICE_PATH}, environment);
  ASSERT_EQ(logind.readLine(), "ready");
  Desktop desktop(environment);
  const std::string lock = std::getenv("KELVO_TEST_LOCK");
  struct Case {
    bool lockedHint, active, screenSaverOn, locked;
  } cases[] = {
      {false, true, true, false},   // the login manager answers, so the screen saver is not asked
      {true, true, false, true},    // the session is locked
      {false, false, false, true},  // another session is in front
  };
  for (const Case& c : cases) {
    // The session file is rewritten while the same helper and service run, so each status has to
    // reflect the current state, not the one at start.
    std::ofstream(session) << Json{{"LockedHint", c.lockedHint}, {"Active", c.active}}.dump();
    // The lock file's presence alone means that the screen saver is on; its content is empty.
    if (c.screenSaverOn) {
      std::ofstream(lock) << "";
    } else {
      std::filesystem::remove(lock);
    }
    EXPECT_EQ(desktop.ask({{"op", "status"}})["payload"]["locked"], c.locked)
        << "locked " << c.lockedHint << ", active " << c.active << ", screen saver " << c.screenSaverOn;
  }
  std::filesystem::remove(lock);
  ::kill(logind.pid(), SIGTERM);
  ::kill(daemon.pid(), SIGTERM);
}

TEST(RealDesktop, NeedsTheAccessibilityBusSwitchedOn) {
  auto setEnabled = [](bool on) {
    // The angle brackets are GVariant text for a variant, which Properties.Set expects, and the
    // single quotes keep the shell from reading them as redirections.
    std::string command = std::string("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
                                      "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<") +
                          (on ? "true" : "false") + ">' >/dev/null";
    // A failed ASSERT inside the lambda returns from the lambda only; the test itself goes on.
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  Desktop desktop;
  setEnabled(false);
  EXPECT_EQ(desktop.ask({{"op", "ax-status"}})["payload"]["accessibility"], "notDetermined");
  EXPECT_EQ(desktop.observe(testApp, testAppSigner())["error"]["code"], "PERMISSION_NEEDED");
  EXPECT_EQ(desktop.ask({{"op", "ax-request"}})["payload"]["accessibility"], "full") << "asking switches it on";
  EXPECT_EQ(desktop.observe(testApp, testAppSigner())["ok"], true);
  // Sets the switch even though the request should have done so, so that a failed request does not
  // leave it off for later tests.
  setEnabled(true);
}

}  // namespace
}  // namespace kelvo::test
