// Acting on the test app through the binary: clicks, typing, keys, scrolling,
// selection and dictation, and the guards that stop them. Results are read
// back through the helper's own looks (AT-SPI).

#include <gtest/gtest.h>

#include "tests/desktop/desktop_fixture.h"

// Last: its macros (None, Bool, True…) would change the headers above.
#include <X11/Xlib.h>

namespace kelvo::test {
namespace {

// The helper with the test app in front and the user quiet, as each test starts.
struct Acting : Desktop {
  Acting() {
    std::this_thread::sleep_for(userQuiet);
    Json focused = act("focus");
    EXPECT_EQ(focused["ok"], true) << focused;
  }

  Json look() { return observe(testApp, testAppSigner()); }

  // The element of the latest look, with what `act` needs to name it.
  Json target(const std::string& role, const std::string& name) {
    Json seen = look();
    const Json* found = element(seen, role, name);
    EXPECT_NE(found, nullptr) << role << " " << name;
    if (found == nullptr) return Json::object();
    return {{"ref", (*found)["ref"]}, {"expect", {{"role", role}, {"name", name}}}};
  }

  std::string valueOf(const std::string& role, const std::string& name) {
    Json seen = look();
    const Json* found = element(seen, role, name);
    return found ? found->value("value", "") : "<missing>";
  }

  // Keys typed as events may still be on their way when the action answers:
  // the field's value once it holds `wanted`, or after a few seconds.
  std::string valueOnceItIs(const std::string& field, const std::string& wanted) {
    std::string value = valueOf("AXTextField", field);
    for (int tries = 0; tries < 30 && value != wanted; ++tries) {
      std::this_thread::sleep_for(100ms);
      value = valueOf("AXTextField", field);
    }
    return value;
  }

  // The field's value once it stops changing.
  std::string settledValue(const std::string& field) {
    std::string value = valueOf("AXTextField", field);
    for (int tries = 0; tries < 20; ++tries) {
      std::this_thread::sleep_for(300ms);
      std::string later = valueOf("AXTextField", field);
      if (later == value) break;
      value = later;
    }
    return value;
  }

  Json type(const std::string& field, const std::string& text) {
    Json request = target("AXTextField", field);
    request["text"] = text;
    return act("type", request);
  }
};

std::string staticTexts(const Json& look) {
  std::string texts;
  for (const Json& found : look["payload"]["elements"]) {
    if (found["role"] == "AXStaticText") texts += found.value("value", "") + "|";
  }
  return texts;
}

// The app's texts once one of them holds `wanted`, or after two seconds: a click
// at a point reaches the app through the display server, after the act answers.
std::string textsOnceThereIs(Acting& desktop, const std::string& wanted) {
  std::string texts = staticTexts(desktop.look());
  for (int tries = 0; tries < 20 && texts.find(wanted) == std::string::npos; ++tries) {
    std::this_thread::sleep_for(100ms);
    texts = staticTexts(desktop.look());
  }
  return texts;
}

TEST(RealInput, ClicksByReferenceAndByPoint) {
  Acting desktop;
  EXPECT_EQ(desktop.act("click", desktop.target("AXButton", "Count"))["ok"], true);
  EXPECT_NE(staticTexts(desktop.look()).find("Pressed 1 times"), std::string::npos);
  Json seen = desktop.look();
  const Json* count = element(seen, "AXButton", "Count");
  ASSERT_NE(count, nullptr);
  const Json& frame = (*count)["frame"];
  Json clicked = desktop.act("click", {{"x", frame[0].get<double>() + frame[2].get<double>() / 2},
                                       {"y", frame[1].get<double>() + frame[3].get<double>() / 2}});
  EXPECT_EQ(clicked["ok"], true) << clicked;
  EXPECT_NE(textsOnceThereIs(desktop, "Pressed 2 times").find("Pressed 2 times"), std::string::npos)
      << "a click at a point";
}

// The pointer goes to the point asked, in the display server's own terms, on any monitor and at any scale.
TEST(RealInput, PointsWhereTheLookPlacesAnElement) {
  Acting desktop;
  Json seen = desktop.look();
  const Json* welcome = nullptr;
  for (const Json& found : seen["payload"]["elements"]) {
    if (found["role"] == "AXStaticText" && found.value("value", "") == "Welcome to the test app") welcome = &found;
  }
  ASSERT_NE(welcome, nullptr);
  const Json& frame = (*welcome)["frame"];
  double x = frame[0].get<double>() + frame[2].get<double>() / 2, y = frame[1].get<double>() + frame[3].get<double>() / 2;
  Json clicked = desktop.act("click", {{"x", x}, {"y", y}});
  ASSERT_EQ(clicked["ok"], true) << clicked;
  std::optional<std::pair<double, double>> pointer = pointerPosition();
  ASSERT_TRUE(pointer);
  EXPECT_NEAR(pointer->first, x, 1);
  EXPECT_NEAR(pointer->second, y, 1);
}

TEST(RealInput, DoubleAndTripleClicksSelectAsTheToolkitCounts) {
  Acting desktop;
  ASSERT_EQ(desktop.type("Name", "alpha beta")["ok"], true);
  Json seen = desktop.look();
  const Json* field = element(seen, "AXTextField", "Name");
  ASSERT_NE(field, nullptr);
  const Json& frame = (*field)["frame"];
  const Json onFirstWord = {{"x", frame[0].get<double>() + 12 * testDesktop().scale},
                            {"y", frame[1].get<double>() + frame[3].get<double>() / 2}};
  struct {
    int count;
    const char* selected;
  } cases[] = {{2, "alpha"}, {3, "alpha beta"}};
  for (const auto& c : cases) {
    std::this_thread::sleep_for(600ms);  // beyond the toolkit's double-click time: a fresh series
    Json request = onFirstWord;
    request["count"] = c.count;
    EXPECT_EQ(desktop.act("click", request)["ok"], true);
    EXPECT_EQ(desktop.ask({{"op", "selection"}})["payload"]["text"], c.selected) << c.count << " clicks";
  }
}

TEST(RealInput, TypesAnyTextExactly) {
  Acting desktop;
  std::string longer;  // long enough to be typed across several checks of the guards
  for (int i = 0; i < 8; ++i) longer += "héllo wörld ✓ 中文 🙂 ";
  struct {
    std::string text;
    bool inLayout;  // every character is on the US keyboard layout
  } cases[] = {{"plain ASCII, with punctuation: 1+1=2!", true}, {"accents: héllo ß à", false}, {"CJK: 中文字", false},
               {"emoji: 🙂👍🏽", false}, {"combining: e\u0301 a\u0308 n\u0303", false}, {longer, false}};
  // "Keys only" offers no text insertion: its text arrives as key events. On
  // X11 characters the keymap lacks go through borrowed key codes; on GNOME
  // they cannot be typed, and nothing is.
  for (const char* field : {"City", "Keys only"}) {
    for (const auto& c : cases) {
      bool typeable = c.inLayout || field == std::string("City") || !testDesktop().gnome;
      Json typed = desktop.type(field, c.text);
      if (typeable) {
        EXPECT_EQ(typed["ok"], true) << field << ": " << c.text << ": " << typed;
        EXPECT_EQ(desktop.valueOnceItIs(field, c.text), c.text) << field;
      } else {
        EXPECT_EQ(typed["error"]["code"], "NOT_TYPED") << field << ": " << c.text << ": " << typed;
        EXPECT_EQ(desktop.settledValue(field), "") << field << ": nothing typed";
      }
      desktop.act("key", {{"keys", "cmd+a"}});
      desktop.act("key", {{"keys", "backspace"}});
    }
  }
}

TEST(RealInput, StopsTypingWhenTheScreenLocks) {
  Acting desktop;
  std::string text;
  while (text.size() < 2000) text += "0123456789";
  std::thread locker([&] {
    std::this_thread::sleep_for(300ms);
    lockScreen(true);
  });
  Json typed = desktop.type("Keys only", text);
  locker.join();
  EXPECT_EQ(typed["error"]["code"], "LOCKED") << typed;
  ASSERT_TRUE(lockScreen(false));
  std::string stopped = desktop.settledValue("Keys only");
  EXPECT_LT(stopped.size(), text.size()) << "typing stopped at the lock";
  EXPECT_EQ(text.substr(0, stopped.size()), stopped) << "what was typed is the start of the text";
}

TEST(RealInput, KeysMoveTheFocusAndCopyAndPaste) {
  Acting desktop;
  ASSERT_EQ(desktop.type("Name", "copied words")["ok"], true);
  for (const char* keys : {"cmd+a", "cmd+c", "tab"}) EXPECT_EQ(desktop.act("key", {{"keys", keys}})["ok"], true) << keys;
  EXPECT_EQ(element(desktop.look(), "AXTextField", "City")->value("focused", false), true) << "tab moved on";
  for (const char* keys : {"cmd+a", "cmd+v"}) EXPECT_EQ(desktop.act("key", {{"keys", keys}})["ok"], true) << keys;
  EXPECT_EQ(desktop.valueOf("AXTextField", "City"), "copied words");
  EXPECT_EQ(desktop.act("key", {{"keys", "shift+tab"}})["ok"], true);
  EXPECT_EQ(element(desktop.look(), "AXTextField", "Name")->value("focused", false), true) << "shift+tab went back";
}

TEST(RealInput, ScrollsTheList) {
  Acting desktop;
  Json seen = desktop.look();
  const Json* first = element(seen, "AXCell", "Row 1");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->contains("frame"));
  const Json& frame = (*first)["frame"];
  Json scrolled = desktop.act("scroll", {{"x", frame[0].get<double>() + 20}, {"y", frame[1].get<double>() + 5}, {"dy", -5}});
  EXPECT_EQ(scrolled["ok"], true) << scrolled;
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(element(desktop.look(), "AXCell", "Row 1")->contains("frame")) << "the first row scrolled out of view";
}

// A password prompt of another program takes the keyboard: on X11 it grabs
// it; on GNOME the shell's own prompt has the keyboard focus.
struct PasswordPrompt {
  PasswordPrompt() {
    if (testDesktop().gnome) {
      shown = run(gnomeCall("org.gnome.Shell", "/app/kelvo/TestDesktop", "app.kelvo.TestDesktop.PasswordPrompt", "true"));
      return;
    }
    display = XOpenDisplay(nullptr);
    shown = display && XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                     CurrentTime) == GrabSuccess;
    if (display) XSync(display, False);
  }
  ~PasswordPrompt() {
    if (testDesktop().gnome) {
      run(gnomeCall("org.gnome.Shell", "/app/kelvo/TestDesktop", "app.kelvo.TestDesktop.PasswordPrompt", "false"));
    } else if (display) {
      XUngrabKeyboard(display, CurrentTime);
      XCloseDisplay(display);
    }
  }
  Display* display = nullptr;
  bool shown = false;
};

TEST(RealInput, RefusesPasswordFieldsAndPrompts) {
  Acting desktop;
  Json request = desktop.target("AXTextField/AXSecureTextField", "Password");
  request["expect"]["role"] = "AXTextField/AXSecureTextField";
  request["text"] = "secret";
  EXPECT_EQ(desktop.act("type", request)["error"]["code"], "FORBIDDEN");

  // After the helper's last probe for prompts, which serves a quarter of a second.
  std::this_thread::sleep_for(300ms);
  {
    PasswordPrompt prompt;
    ASSERT_TRUE(prompt.shown);
    EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["error"]["code"], "SECURE_INPUT");
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["ok"], true) << "the prompt gone, keys go again";
}

// With the overview open its search entry has the keyboard: keys meant for the
// app would land there, and that entry shows its text, so it is no password.
TEST(RealInput, SendsNoKeyWhileTheShellHoldsTheKeyboard) {
  if (!testDesktop().gnome) GTEST_SKIP() << "the shell's own interface is GNOME's";
  Acting desktop;
  const std::string overview = gnomeCall("org.gnome.Shell", "/app/kelvo/TestDesktop", "app.kelvo.TestDesktop.Overview");
  ASSERT_TRUE(run(overview + " true"));
  std::this_thread::sleep_for(300ms);  // after the helper's last probe for prompts
  Json answer = desktop.act("key", {{"keys", "tab"}});
  ASSERT_TRUE(run(overview + " false"));
  EXPECT_EQ(answer["error"]["code"], "STALE") << answer;
}

// An app that shows nothing of itself on the accessibility bus may be reading
// a password. X11 shows every keyboard grab, so keys go to it; GNOME shows no
// client another's grab, so there its keys count as secure input.
TEST(RealInput, KeysToAnAppThatShowsNoElements) {
  Desktop desktop;
  const std::string mute = "app.kelvo.Mute";
  ChildProcess app(KELVO_TEST_APP_PATH, {"--id", mute, "--name", "Mute"}, {{"NO_AT_BRIDGE", "1"}});
  Json window;
  for (int tries = 0; tries < 100 && window.is_null(); ++tries) {
    std::this_thread::sleep_for(50ms);
    window = desktop.windowOf(mute);
  }
  ASSERT_FALSE(window.is_null()) << "the app's window is listed";
  ASSERT_TRUE(raiseWindow(window["windowId"]));
  std::this_thread::sleep_for(userQuiet);
  Json answer = desktop.ask({{"op", "act"}, {"app", mute}, {"signer", testAppSigner()}, {"action", "key"}, {"keys", "tab"}});
  if (testDesktop().gnome) {
    EXPECT_EQ(answer["error"]["code"], "SECURE_INPUT") << answer;
  } else {
    EXPECT_EQ(answer["ok"], true) << answer;
  }
}

TEST(RealInput, WaitsForTheUserAndTheLock) {
  Acting desktop;
  const Json& empty = testDesktop().emptyPoint;
  ASSERT_TRUE(userMovesPointer(empty[0], empty[1]));
  EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["error"]["code"], "USER_ACTIVE");
  std::this_thread::sleep_for(userQuiet);
  ASSERT_TRUE(lockScreen(true));
  EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["error"]["code"], "LOCKED");
  ASSERT_TRUE(lockScreen(false));
}

TEST(RealInput, SendsNoKeyToAnAppThatLostTheFront) {
  Acting desktop;
  Json field = desktop.target("AXTextField", "City");
  ASSERT_TRUE(raiseWindow(desktop.windowOf(bigList)["windowId"]));
  std::this_thread::sleep_for(userQuiet);
  Json answer = desktop.act("key", {{"keys", "space"}});
  EXPECT_EQ(answer["error"]["code"], "STALE") << answer;
  Json other = desktop.observe(bigList, testAppSigner());
  int fields = 0;
  for (const Json& found : other["payload"]["elements"]) {
    if (found["role"] == "AXTextField") {
      ++fields;
      EXPECT_EQ(found.value("value", ""), "") << "a key reached the other app: " << found;
    }
  }
  EXPECT_GT(fields, 0) << "the other app's fields were read: " << other;
  EXPECT_EQ(desktop.act("focus")["ok"], true);
}

TEST(RealInput, ReadsTheSelectionAndTypesDictation) {
  Acting desktop;
  ASSERT_EQ(desktop.type("Name", "left over")["ok"], true);  // whatever earlier tests left there goes
  for (const char* keys : {"cmd+a", "backspace"}) desktop.act("key", {{"keys", keys}});
  ASSERT_EQ(desktop.type("Name", "dictated")["ok"], true);
  desktop.act("key", {{"keys", "cmd+a"}});
  EXPECT_EQ(desktop.ask({{"op", "selection"}})["payload"]["text"], "dictated");
  EXPECT_EQ(desktop.ask({{"op", "dictate-target"}})["payload"]["field"], true);
  Json typed = desktop.ask({{"op", "dictate-type"}, {"text", "spoken words"}});
  EXPECT_EQ(typed["payload"]["typed"], true) << typed;
  EXPECT_EQ(desktop.valueOf("AXTextField", "Name"), "spoken words") << "the dictation replaced the selection";
}

TEST(RealInput, ReleaseLeavesNoKeyOrButtonDown) {
  if (testDesktop().gnome) GTEST_SKIP() << "Wayland shows no client which keys are down";
  Acting desktop;
  ASSERT_EQ(std::system("xdotool keydown shift keydown ctrl mousedown 1"), 0);
  EXPECT_EQ(desktop.ask({{"op", "release"}})["payload"]["released"], true);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  char keys[32] = {};
  XQueryKeymap(display, keys);
  EXPECT_EQ(std::string(keys, 32), std::string(32, '\0')) << "no key down";
  Window root = 0, child = 0;
  int x = 0, y = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
  EXPECT_EQ(mask & (Button1Mask | Button2Mask | Button3Mask), 0u) << "no button down";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace kelvo::test
