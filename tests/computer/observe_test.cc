// The "observe" and "hit" requests through the binary, on simulated apps.

#include <gtest/gtest.h>

#include "tests/computer/computer_process.h"
#include "tests/computer/desktop_world.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// A helper on the world that has been told the user's (empty) refusal lists.
struct Observer : Computer {
  // The lists are sent while constructing, so they come before any look or hit that a test asks
  // for. The request names no entries, which stands for empty lists.
  explicit Observer(const Json& world) : Computer(world) { ask({{"op", "refused"}}); }

  // The extra fields are merged over the app's own, so a test can replace "app" or add "frame" and
  // "maxElements". The operation is set last and cannot be replaced that way.
  Json look(Json extra = Json::object()) {
    Json request = theApp();
    request.update(extra);
    request["op"] = "observe";
    return ask(request);
  }
};

// `count` buttons in groups of 100, so that no element has more than 200 children.
std::vector<Json> groupedButtons(int count) {
  // A count of 250 gives groups of 100, 100 and 50. The groups have a role that is not listed, so
  // they do not add to the number of elements a test expects.
  std::vector<Json> groups;
  for (int start = 0; start < count; start += 100) {
    groups.push_back({{"AXRole", "AXGroup"}, {"children", buttons(std::min(100, count - start))}});
  }
  return groups;
}

// Pass a successful answer only: the reference is const, and nlohmann's const operator[] requires
// the key to exist, so an error answer without "payload" must not get here.
std::vector<std::string> names(const Json& answer) {
  std::vector<std::string> found;
  for (const Json& element : answer["payload"]["elements"]) found.push_back(element["name"]);
  return found;
}

// The listing goes level by level: the button inside the second static text comes last, as
// reference 6, although its parent is near the front. That parent has no value and is not listed
// itself, yet its children are still visited. The titled group is left out as well.
TEST(Observe, ListsElementsWithTheirFacts) {
  const std::string longText(5000, 't');
  // The inputs sit on either side of the rules. Static text is cut from 600 to 500 characters and
  // a text area from 5000 to 2000, an empty title gives way to the description, and a password's
  // value never appears. "enabled" shows up when false and "focused" when true. The frame {50, 60,
  // -20, -10} is turned round: 50 - 20 = 30, 60 - 10 = 50, size 20 by 10.
  Observer computer(desktopWith({windowOf({
      {{"AXRole", "AXStaticText"}, {"AXValue", std::string(600, 's')}, {"frame", {10, 40, 100, 20}}},
      {{"AXRole", "AXStaticText"}, {"children", {button("inside unlisted text")}}},
      {{"AXRole", "AXTextArea"}, {"AXTitle", ""}, {"AXDescription", "Body"}, {"AXValue", longText}},
      {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXTitle", "Password"}, {"AXValue", "hunter2"}},
      {{"AXRole", "AXCheckBox"}, {"AXTitle", "Agree"}, {"AXValue", 1}},
      {{"AXRole", "AXButton"}, {"AXTitle", "Off"}, {"AXEnabled", false}, {"AXFocused", false}},
      {{"AXRole", "AXButton"}, {"AXTitle", "On"}, {"AXEnabled", true}, {"AXFocused", true}, {"frame", {50, 60, -20, -10}}},
      {{"AXRole", "AXGroup"}, {"AXTitle", "not interactive"}},
  })}));
  Json answer = computer.look();
  ASSERT_EQ(answer["ok"], true) << answer;
  const Json& payload = answer["payload"];
  // The nonce is not predictable, so the expected references below are built from the one in the
  // answer.
  std::string nonce = payload["obs"];
  EXPECT_EQ(nonce.size(), 8u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(payload["app"], appBundle);
  EXPECT_EQ(payload["signer"], "apple");
  EXPECT_EQ(payload["appName"], "Example");
  EXPECT_EQ(payload["window"], Json({{"title", "Window"}, {"frame", {0, 30, 1000, 800}}}));
  EXPECT_FALSE(payload.contains("truncated"));
  Json expected = Json::array({
      {{"ref", nonce + ":0"}, {"role", "AXStaticText"}, {"name", ""}, {"value", std::string(500, 's')},
       {"frame", {10, 40, 100, 20}}},
      {{"ref", nonce + ":1"}, {"role", "AXTextArea"}, {"name", "Body"}, {"value", std::string(2000, 't')}},
      {{"ref", nonce + ":2"}, {"role", "AXTextField/AXSecureTextField"}, {"name", "Password"}, {"secure", true}},
      {{"ref", nonce + ":3"}, {"role", "AXCheckBox"}, {"name", "Agree"}},
      {{"ref", nonce + ":4"}, {"role", "AXButton"}, {"name", "Off"}, {"enabled", false}},
      {{"ref", nonce + ":5"}, {"role", "AXButton"}, {"name", "On"}, {"focused", true}, {"frame", {30, 50, 20, 10}}},
      {{"ref", nonce + ":6"}, {"role", "AXButton"}, {"name", "inside unlisted text"}},
  });
  // Whole objects are compared, so a field too many fails as well, such as a value on the check
  // box or the password field.
  EXPECT_EQ(payload["elements"], expected);
  EXPECT_NE(computer.look()["payload"]["obs"], nonce) << "every look has its own nonce";
}

TEST(Observe, ObeysItsLimits) {
  // Built from the inside out, since a group has to contain the next deeper one. With the window
  // at depth 0, the outermost group is at 1 and its button at 2. Buttons at depths 2 to 25 are
  // listed, which makes 24; those at 27 and the one at 26 are not.
  Json deep = button("deepest");
  for (int depth = 26; depth >= 1; --depth) {
    deep = {{"AXRole", "AXGroup"}, {"children", {button("at depth " + std::to_string(depth + 1)), deep}}};
  }
  // One parent with 500 children, against the limit of 200 per parent. The children beyond it are
  // passed over without marking the look as truncated, unlike elements left waiting when the list
  // is full.
  Json wide = {{"AXRole", "AXGroup"}, {"children", buttons(500)}};
  std::vector<Json> bigNames;
  // Each text area carries 200 + 2000 = 2200 characters. The look stops after 84 of them, or
  // 184800 characters of names and values, with 36 left. Neither the 300 elements asked for nor
  // the 200 children per parent is reached, so the volume of text alone ends it.
  for (int i = 0; i < 120; ++i) bigNames.push_back({{"AXRole", "AXTextArea"}, {"AXTitle", std::string(200, 'n')}, {"AXValue", std::string(2000, 'v')}});
  // An integer maxElements is brought into the range 1 to 300, and 7.0 counts as an integer. Any
  // other value tried here falls back to 200. When the list is full, the look is truncated if
  // something still waits to be visited, even a group that would not have been listed.
  struct {
    const char* name;
    Json window;
    Json request;
    std::size_t listed;
    bool truncated;
  } cases[] = {
      {"default of 200", windowOf(groupedButtons(250)), Json::object(), 200, true},
      {"maxElements 0 gives 1", windowOf(buttons(5)), {{"maxElements", 0}}, 1, true},
      {"maxElements -5 gives 1", windowOf(buttons(5)), {{"maxElements", -5}}, 1, true},
      {"maxElements 1000 gives 300", windowOf(groupedButtons(400)), {{"maxElements", 1000}}, 300, true},
      {"maxElements 50.5 counts as absent", windowOf(groupedButtons(250)), {{"maxElements", 50.5}}, 200, true},
      {"maxElements as text counts as absent", windowOf(groupedButtons(250)), {{"maxElements", "50"}}, 200, true},
      {"maxElements 7.0 is an integer", windowOf(buttons(10)), {{"maxElements", 7.0}}, 7, true},
      {"exactly filled, nothing waiting", windowOf(buttons(5)), {{"maxElements", 5}}, 5, false},
      {"filled with an unlisted element still waiting",
       windowOf({button("1"), button("2"), button("3"), button("4"), button("5"), {{"AXRole", "AXGroup"}}}),
       {{"maxElements", 5}}, 5, true},
      {"only the first 200 children", windowOf({wide}), {{"maxElements", 300}}, 200, false},
      {"elements below depth 25 never appear", windowOf({deep}), Json::object(), 24, false},
      {"the text volume", windowOf(bigNames), {{"maxElements", 300}}, 84, true},
  };
  for (const auto& c : cases) {
    Observer computer(desktopWith({c.window}));
    Json answer = computer.look(c.request);
    ASSERT_EQ(answer["ok"], true) << c.name << answer;
    EXPECT_EQ(answer["payload"]["elements"].size(), c.listed) << c.name;
    // The key is left out when the look is complete, instead of being false, so its presence is
    // tested before its value.
    EXPECT_EQ(answer["payload"].contains("truncated"), c.truncated) << c.name;
    if (c.truncated) {
      EXPECT_EQ(answer["payload"]["truncated"], true) << c.name;
    }
  }
}

TEST(Observe, ChoosesTheWindowByFrame) {
  Json windows = {windowOf({button("first")}, "first", {0, 30, 500, 400}),
                  windowOf({button("second")}, "second", {600, 30, 500, 400})};
  // The frame {602, 28, 498, 10} is 2 points off the second window in x, y and width and still
  // matches; 603 is 3 off and does not. Height is not compared, as 10 and 999 both match 400. A
  // frame that matches no window, or is malformed, is no error: the focused window is used.
  struct {
    const char* name;
    Json frame;
    const char* listed;
  } cases[] = {
      {"no frame: the focused window", nullptr, "first"},
      {"the second within 2 points", {602, 28, 498, 10}, "second"},
      {"3 points off in x: the focused window", {603, 30, 500, 400}, "first"},
      {"another height still matches", {600, 30, 500, 999}, "second"},
      {"a malformed frame counts as absent", {600, 30, 500}, "first"},
      {"a frame holding text counts as absent", {600, 30, "500", 400}, "first"},
  };
  for (const auto& c : cases) {
    Observer computer(desktopWith(windows, {{"focusedWindow", "first"}}));
    // A null frame in the table means that the request has no "frame" key at all.
    Json extra = c.frame.is_null() ? Json::object() : Json{{"frame", c.frame}};
    EXPECT_EQ(names(computer.look(extra)), std::vector<std::string>{c.listed}) << c.name;
  }
  Observer unfocused(desktopWith(windows));
  EXPECT_EQ(names(unfocused.look()), std::vector<std::string>{"first"}) << "without a focused window, the first";
  Observer windowless(desktopWith({}));
  EXPECT_EQ(windowless.look()["error"], Json({{"code", "STALE"}, {"message", "the app has no window"}}));
}

// A mark comes from an ancestor and reaches the elements below it, even where the ancestor is not
// listed, as with the dialog group or the one with pid 777. A dialog is recognised by role for the
// sheet and by subrole for the group. The web area is listed and carries its own mark.
TEST(Observe, MarksDialogsWebContentAndOtherProcesses) {
  Observer computer(desktopWith({windowOf({
      {{"AXRole", "AXSheet"}, {"children", {button("in sheet")}}},
      {{"AXRole", "AXGroup"}, {"AXSubrole", "AXSystemDialog"}, {"children", {button("in dialog")}}},
      {{"AXRole", "AXWebArea"}, {"AXTitle", "page"}, {"children", {{{"AXRole", "AXLink"}, {"AXTitle", "in page"}}}}},
      {{"AXRole", "AXGroup"}, {"pid", 777}, {"children", {button("drawn elsewhere")}}},
      button("plain"),
  })}));
  Json elements = computer.look()["payload"]["elements"];
  // Keyed by name, so the assertions do not depend on the order of listing.
  std::map<std::string, Json> flags;
  for (const Json& element : elements) {
    Json marks = Json::object();
    // Just these three keys are copied, which keeps references and roles out of the comparison. A
    // flag that is absent stays absent, so an unmarked element gives an empty object.
    for (const char* flag : {"dialog", "web", "remote"}) {
      if (element.contains(flag)) marks[flag] = element[flag];
    }
    flags[element["name"]] = marks;
  }
  // The plain button follows the marked groups in the same window, so this shows that marks do not
  // spill over to siblings.
  EXPECT_EQ(flags["plain"], Json::object());
  EXPECT_EQ(flags["in sheet"], Json({{"dialog", true}}));
  EXPECT_EQ(flags["in dialog"], Json({{"dialog", true}}));
  EXPECT_EQ(flags["page"], Json({{"web", true}}));
  EXPECT_EQ(flags["in page"], Json({{"web", true}}));
  EXPECT_EQ(flags["drawn elsewhere"], Json({{"remote", true}}));
}

TEST(Observe, RefusesALockedScreenBeforeTheApp) {
  Json world = desktopWith({windowOf({button("b")})});
  world["session"] = {{"CGSSessionScreenIsLocked", true}};
  Observer computer(world);
  // The app named here is not in the world either. Two refusals are possible, and the answer shows
  // that the locked screen is checked first.
  EXPECT_EQ(computer.look(Json{{"app", "com.example.gone"}})["error"],
            Json({{"code", "LOCKED"}, {"message", "the screen is locked"}}));
}

TEST(Observe, StopsASlowAppAtItsDeadline) {
  // Each answer takes 10 ms: about 20 reads per element make a look of 40 elements run past 3 seconds.
  Observer computer(desktopWith({windowOf(buttons(40))}, {{"delay", 0.01}}));
  auto started = std::chrono::steady_clock::now();
  Json answer = computer.look();
  // The lower bound shows that the look used up its time and was not ended early by another limit.
  // Reading all 40 elements would take about 40 × 20 × 10 ms = 8 seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(answer["payload"]["truncated"], true);
  EXPECT_LT(answer["payload"]["elements"].size(), 40u);
  // What was read before the deadline is still answered, not thrown away.
  EXPECT_GT(answer["payload"]["elements"].size(), 0u);
}

// The reason an app withholds its content becomes an error only when nothing was listed. With one
// button listed the reason is ignored, and with no reason an empty list is a normal answer.
TEST(Observe, SaysWhyAnAppShowsNothingInsteadOfAnEmptyList) {
  const std::string why = "the app shows nothing inside its window";
  EXPECT_EQ(Observer(desktopWith({windowOf({})}, {{"withholds", why}})).look()["error"],
            Json({{"code", "FAILED"}, {"message", why}}));
  EXPECT_EQ(names(Observer(desktopWith({windowOf({button("b")})}, {{"withholds", why}})).look()),
            std::vector<std::string>{"b"})
      << "what is listed is listed";
  EXPECT_EQ(Observer(desktopWith({windowOf({})})).look()["payload"]["elements"], Json::array())
      << "an empty window of an app that shows it";
}

TEST(Observe, ReadsNothingFromAnAppThatNeverAnswers) {
  Json slow = button("slow");
  slow["delay"] = 1.5;  // beyond the 1-second messaging time-out
  // The delay belongs to one element, not to the app, so the look goes on and still succeeds with
  // the quick button.
  Observer computer(desktopWith({windowOf({button("quick"), slow})}));
  Json answer = computer.look();
  EXPECT_EQ(names(answer), std::vector<std::string>{"quick"}) << "an element that never answers has no role to list";
}

// Each point is chosen to fall in a known frame. In the Save button, {540, 320} lies on the text
// inside a group inside the button, and the answer climbs both levels to the button. The text in
// the web area has no such button above it and stays text, with an empty name because its value is
// not used as one.
TEST(Hit, TellsWhatLiesAtAPoint) {
  // {150, 130} falls on the OK button and {300, 350} on the bare sheet. The button is marked as in
  // a dialog; the sheet itself is not.
  Json sheet = {{"AXRole", "AXSheet"}, {"frame", {100, 100, 400, 300}},
                {"children", {{{"AXRole", "AXButton"}, {"AXTitle", "OK"}, {"frame", {120, 120, 80, 30}}}}}};
  Json fields = {{"AXRole", "AXGroup"}, {"frame", {500, 100, 400, 300}},
                 {"children",
                  {{{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"frame", {520, 120, 200, 30}}},
                   {{"AXSubrole", "AXCloseButton"}, {"frame", {520, 200, 20, 20}}},
                   {{"frame", {520, 250, 20, 20}}},
                   {{"AXRole", "AXButton"}, {"AXTitle", ""}, {"AXDescription", "Close"}, {"frame", {560, 250, 20, 20}}},
                   {{"AXRole", "AXButton"}, {"AXTitle", std::string(250, 'x')}, {"frame", {600, 250, 20, 20}}},
                   {{"AXRole", "AXImage"}, {"pid", 777}, {"frame", {640, 250, 20, 20}}},
                   {{"AXRole", "AXButton"}, {"AXTitle", "Save"}, {"frame", {520, 300, 100, 40}},
                    {"children", {{{"AXRole", "AXGroup"}, {"frame", {525, 305, 90, 30}},
                                   {"children", {{{"AXRole", "AXStaticText"}, {"AXValue", "Save"},
                                                  {"frame", {530, 310, 40, 20}}}}}}}}},
                   {{"AXRole", "AXWebArea"}, {"frame", {700, 300, 100, 40}},
                    {"children", {{{"AXRole", "AXStaticText"}, {"AXValue", "Read me"}, {"frame", {705, 305, 60, 20}}}}}}}}};
  Json world = desktopWith({windowOf({sheet, fields})});
  // The other window begins at y 850, below the first app's window, which ends at 30 + 800 = 830.
  // The point {700, 860} can therefore only meet the other app.
  world["apps"].push_back({{"pid", 600}, {"bundle", "com.example.other"}, {"code", {{"anchor", "apple"}}},
                           {"ui", {{"windows", {windowOf({}, "other", {0, 850, 1440, 50})}}}}});
  Observer computer(world);
  // The points are Json and not numbers, so that a case can send y as text.
  struct {
    const char* name;
    Json point;
    Json answer;
  } cases[] = {
      {"a button in a sheet", {150, 130}, {{"ok", true}, {"payload", {{"role", "AXButton"}, {"name", "OK"}, {"dialog", true}}}}},
      {"the sheet itself", {300, 350}, {{"ok", true}, {"payload", {{"role", "AXSheet"}, {"name", ""}}}}},
      {"a password field", {600, 130},
       {{"ok", true}, {"payload", {{"role", "AXTextField/AXSecureTextField"}, {"name", ""}, {"secure", true}}}}},
      {"no role, a subrole", {525, 205}, {{"ok", true}, {"payload", {{"role", "AXUnknown/AXCloseButton"}, {"name", ""}}}}},
      {"neither role nor subrole", {525, 255}, {{"ok", true}, {"payload", {{"role", "AXUnknown"}, {"name", ""}}}}},
      {"an empty title gives way to the description", {565, 255},
       {{"ok", true}, {"payload", {{"role", "AXButton"}, {"name", "Close"}}}}},
      {"a long title is cut to 200", {605, 255},
       {{"ok", true}, {"payload", {{"role", "AXButton"}, {"name", std::string(200, 'x')}}}}},
      {"a button's nameless label is the button", {540, 320}, {{"ok", true}, {"payload", {{"role", "AXButton"}, {"name", "Save"}}}}},
      {"text in a web area stays text", {710, 310},
       {{"ok", true}, {"payload", {{"role", "AXStaticText"}, {"name", ""}, {"web", true}}}}},
      {"drawn by another process", {645, 255},
       {{"ok", false}, {"error", {{"code", "STALE"}, {"message", "that point is not in the app now"}}}}},
      {"another app's window", {700, 860},
       {{"ok", false}, {"error", {{"code", "STALE"}, {"message", "that point is not in the app now"}}}}},
      {"nothing there", {1200, 500},
       {{"ok", false}, {"error", {{"code", "STALE"}, {"message", "that point is not in the app now"}}}}},
      {"the menu bar", {150, 10},
       {{"ok", false}, {"error", {{"code", "FORBIDDEN"}, {"message", "not in the menu bar or at a screen edge"}}}}},
      {"y as text", {150, "130"}, {{"ok", false}, {"error", {{"code", "BAD_PARAMS"}, {"message", "x, y"}}}}},
  };
  for (const auto& c : cases) {
    Json request = theApp();
    request["op"] = "hit";
    request["id"] = 1;
    request["x"] = c.point[0];
    request["y"] = c.point[1];
    // The helper echoes the request's id, so it is added to the expected answer here instead of in
    // each row of the table.
    Json answer = c.answer;
    answer["id"] = 1;
    EXPECT_EQ(computer.ask(request), answer) << c.name;
  }
  // A missing coordinate gets the same message as one of the wrong type.
  Json missingY = theApp();
  missingY.update({{"op", "hit"}, {"x", 150}});
  EXPECT_EQ(computer.ask(missingY)["error"]["message"], "x, y");
}

TEST(Hit, ChecksTheAppBeforeThePoint) {
  Json world = desktopWith({windowOf({button("b")})});
  Observer computer(world);
  // The point {0, 0} is in the menu bar and would be forbidden on its own, so the STALE answer
  // shows that the app is checked first.
  Json request = {{"op", "hit"}, {"app", "com.example.gone"}, {"signer", "apple"}, {"x", 0}, {"y", 0}};
  EXPECT_EQ(computer.ask(request)["error"]["code"], "STALE") << "an app that quit, whatever the point";
  world["permissions"]["accessibility"]["granted"] = false;
  computer.changeWorld(world);
  // This request has neither an app nor a point, yet the answer is about the permission, which is
  // thus checked before both.
  EXPECT_EQ(computer.ask({{"op", "hit"}})["error"]["code"], "PERMISSION_NEEDED");
}

}  // namespace
}  // namespace kelvo::test
