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
  EXPECT_NE(staticTexts(desktop.look()).find("Pressed 2 times"), std::string::npos) << "an XTest click";
}

TEST(RealInput, DoubleAndTripleClicksSelectAsTheToolkitCounts) {
  Acting desktop;
  ASSERT_EQ(desktop.type("Name", "alpha beta")["ok"], true);
  Json seen = desktop.look();
  const Json* field = element(seen, "AXTextField", "Name");
  ASSERT_NE(field, nullptr);
  const Json& frame = (*field)["frame"];
  const Json onFirstWord = {{"x", frame[0].get<double>() + 12}, {"y", frame[1].get<double>() + frame[3].get<double>() / 2}};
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
  const std::string texts[] = {"plain ASCII, with punctuation: 1+1=2!", "accents: héllo ß à", "CJK: 中文字",
                               "emoji: 🙂👍🏽", "combining: e\u0301 a\u0308 n\u0303", longer};
  // "Keys only" offers no text insertion: its text arrives as key events,
  // through key codes borrowed for characters the keymap lacks.
  for (const char* field : {"City", "Keys only"}) {
    for (const std::string& text : texts) {
      Json typed = desktop.type(field, text);
      EXPECT_EQ(typed["ok"], true) << field << ": " << text << ": " << typed;
      EXPECT_EQ(desktop.valueOnceItIs(field, text), text) << field;
      desktop.act("key", {{"keys", "cmd+a"}});
      desktop.act("key", {{"keys", "backspace"}});
    }
  }
}

TEST(RealInput, StopsTypingWhenTheScreenLocks) {
  Acting desktop;
  std::string text;
  while (text.size() < 2000) text += "0123456789";
  std::string lock = std::getenv("KELVO_TEST_LOCK");
  std::thread locker([&] {
    std::this_thread::sleep_for(300ms);
    std::ofstream(lock) << "";
  });
  Json typed = desktop.type("Keys only", text);
  locker.join();
  EXPECT_EQ(typed["error"]["code"], "LOCKED") << typed;
  std::filesystem::remove(lock);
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

TEST(RealInput, RefusesPasswordFieldsAndAGrabbedKeyboard) {
  Acting desktop;
  Json request = desktop.target("AXTextField/AXSecureTextField", "Password");
  request["expect"]["role"] = "AXTextField/AXSecureTextField";
  request["text"] = "secret";
  EXPECT_EQ(desktop.act("type", request)["error"]["code"], "FORBIDDEN");

  // Another client grabs the keyboard, as a password prompt does (after the
  // helper's last probe for grabs, which serves a quarter of a second).
  std::this_thread::sleep_for(300ms);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(display, False);
  EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["error"]["code"], "SECURE_INPUT");
  XUngrabKeyboard(display, CurrentTime);
  XCloseDisplay(display);
}

TEST(RealInput, WaitsForTheUserAndTheLock) {
  Acting desktop;
  ASSERT_EQ(std::system("xdotool mousemove 1500 900"), 0);  // input the helper did not post
  EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["error"]["code"], "USER_ACTIVE");
  std::this_thread::sleep_for(userQuiet);
  std::string lock = std::getenv("KELVO_TEST_LOCK");
  std::ofstream(lock) << "";
  EXPECT_EQ(desktop.act("key", {{"keys", "tab"}})["error"]["code"], "LOCKED");
  std::filesystem::remove(lock);
}

TEST(RealInput, SendsNoKeyToAnAppThatLostTheFront) {
  Acting desktop;
  Json field = desktop.target("AXTextField", "City");
  ASSERT_EQ(std::system("xdotool search --name 'Big' windowactivate --sync >/dev/null 2>&1"), 0);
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
  ASSERT_EQ(desktop.type("Name", "dictated")["ok"], true);
  desktop.act("key", {{"keys", "cmd+a"}});
  EXPECT_EQ(desktop.ask({{"op", "selection"}})["payload"]["text"], "dictated");
  EXPECT_EQ(desktop.ask({{"op", "dictate-target"}})["payload"]["field"], true);
  Json typed = desktop.ask({{"op", "dictate-type"}, {"text", "spoken words"}});
  EXPECT_EQ(typed["payload"]["typed"], true) << typed;
  EXPECT_EQ(desktop.valueOf("AXTextField", "Name"), "spoken words") << "the dictation replaced the selection";
}

TEST(RealInput, ReleaseLeavesNoKeyOrButtonDown) {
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
