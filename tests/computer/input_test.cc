// The "act", "release", "selection" and dictation requests through the binary,
// with what the simulated desktop recorded of them.

#include <gtest/gtest.h>

#include "tests/computer/computer_process.h"
#include "tests/computer/desktop_world.h"

namespace kelvo::test {
namespace {

// A desktop with the app in front: a text field (focused), a second field, a
// password field, a button, a list to scroll, and another app's window below.
Json inputWorld() {
  // The tests rely on this order and these frames: the name field is child 0, the city field child
  // 1, and the OK button's centre is 140, 265.
  Json world = desktopWith(
      {windowOf({{{"id", "field"}, {"AXRole", "AXTextField"}, {"AXTitle", "Name"}, {"AXValue", "Ann"}, {"frame", {100, 100, 300, 30}}},
                 {{"id", "other"}, {"AXRole", "AXTextField"}, {"AXTitle", "City"}, {"AXValue", ""}, {"frame", {100, 150, 300, 30}}},
                 {{"id", "password"}, {"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}, {"AXTitle", "Password"},
                  {"frame", {100, 200, 300, 30}}},
                 {{"id", "ok"}, {"AXRole", "AXButton"}, {"AXTitle", "OK"}, {"frame", {100, 250, 80, 30}}},
                 {{"id", "list"}, {"AXRole", "AXList"}, {"AXTitle", "Items"}, {"frame", {500, 100, 300, 400}}}})},
      {{"focused", "field"}, {"focusedWindow", "window"}});
  // The app has to be in front and its field focused for typing without a reference to work; rows
  // that test a refusal take one of these away.
  world["frontApp"] = appPid;
  // Its window covers y 840 to 890 across the screen, so a click at 700, 860 lands on it and not
  // on the app under test.
  world["apps"].push_back({{"pid", 600}, {"bundle", "com.example.other"}, {"code", {{"anchor", "apple"}}},
                           {"ui", {{"windows", {windowOf({}, "other-window", {0, 840, 1440, 50})}}}}});
  return world;
}

// Sends the refusal lists, here empty, before anything else, so that the tests can go straight to
// looking and acting.
struct Actor : Computer {
  explicit Actor(const Json& world = inputWorld()) : Computer(world) { ask({{"op", "refused"}}); }

  // Looks at the app and gives the reference of the element with that name.
  std::string refOf(const std::string& elementName) {
    // Looks again on every call, so the reference belongs to the newest look. With no such element
    // the result is an empty reference, and the request that uses it fails.
    Json look = ask({{"op", "observe"}, {"app", appBundle}, {"signer", "apple"}});
    for (const Json& element : look["payload"]["elements"]) {
      if (element["name"] == elementName) return element["ref"];
    }
    return "";
  }

  Json act(Json fields) {
    Json request = theApp();
    request.update(fields);
    // The operation is set after the caller's fields are merged, so no field can turn the request
    // into another one.
    request["op"] = "act";
    return ask(request);
  }

  // Gives the events since the process started, as the journal is not emptied between requests.
  // Tests that act more than once look at the last entries.
  std::vector<Json> posted() const {
    std::vector<Json> events;
    for (const Json& entry : journal()) {
      if (entry["kind"] == "post") events.push_back(entry);
    }
    return events;
  }
};

Json failure(const std::string& code, const std::string& message) {
  return {{"code", code}, {"message", message}};
}

// The rows run from the general checks to those of a single action. A missing action is reported
// even on a locked screen, and the lock, secure entry and a busy user stop even a mere focus,
// before any reference, point or text is looked at.
TEST(Act, ChecksInOrder) {
  struct {
    const char* name;
    // Changes a fresh copy of the world before the process starts, so the rows cannot affect one
    // another.
    std::function<void(Json&)> changeWorld;
    Json request;
    Json error;
  } cases[] = {
      {"no action, even on a locked screen", [](Json& w) { w["session"]["CGSSessionScreenIsLocked"] = true; },
       Json::object(), failure("BAD_PARAMS", "action")},
      {"locked, even for focus", [](Json& w) { w["session"]["CGSSessionScreenIsLocked"] = true; },
       {{"action", "focus"}}, failure("LOCKED", "the screen is locked")},
      {"secure keyboard entry", [](Json& w) { w["secureInput"] = true; }, {{"action", "focus"}},
       failure("SECURE_INPUT", "a password field is active: Kelvo does not type now")},
      {"a busy user", [](Json& w) { w["userIdle"] = 0.5; }, {{"action", "focus"}},
       failure("USER_ACTIVE", "the user is using the computer: Kelvo waits")},
      {"a reference from no look", [](Json&) {}, {{"action", "click"}, {"ref", "abcdef01:0"}},
       failure("STALE", "that element is from an old look at the app; look again")},
      {"a point whose element changed", [](Json&) {},
       {{"action", "click"}, {"x", 140}, {"y", 265}, {"expect", {{"role", "AXButton"}, {"name", "Cancel"}}}},
       failure("STALE", "something else is at that point now; look again")},
      {"click with nothing to click", [](Json&) {}, {{"action", "click"}}, failure("BAD_PARAMS", "ref or x, y")},
      {"click on another app's window", [](Json&) {}, {{"action", "click"}, {"x", 700}, {"y", 860}},
       failure("STALE", "something else is under that point now")},
      {"click in the menu bar", [](Json&) {}, {{"action", "click"}, {"x", 700}, {"y", 10}},
       failure("STALE", "something else is under that point now")},
      {"type too much", [](Json&) {}, {{"action", "type"}, {"text", std::string(2001, 'a')}},
       failure("BAD_PARAMS", "text \u2264 2000")},
      {"type without a text", [](Json&) {}, {{"action", "type"}}, failure("BAD_PARAMS", "text \u2264 2000")},
      {"type with nothing focused", [](Json& w) { w["apps"][0]["ui"].erase("focused"); }, {{"action", "type"}, {"text", "x"}},
       failure("STALE", "the text field is not focused; look again")},
      {"a key that is not allowed", [](Json&) {}, {{"action", "key"}, {"keys", "cmd+shift+q"}},
       failure("FORBIDDEN", "that key is not allowed")},
      {"no keys", [](Json&) {}, {{"action", "key"}}, failure("FORBIDDEN", "that key is not allowed")},
      {"scroll off the app", [](Json&) {}, {{"action", "scroll"}, {"x", 1200}, {"y", 500}},
       failure("STALE", "that place is not in the app now")},
      {"scroll with no place", [](Json&) {}, {{"action", "scroll"}}, failure("STALE", "that place is not in the app now")},
      {"an unknown action", [](Json&) {}, {{"action", "drag"}}, failure("BAD_PARAMS", "unknown action")},
  };
  for (const auto& c : cases) {
    Json world = inputWorld();
    c.changeWorld(world);
    Actor actor(world);
    EXPECT_EQ(actor.act(c.request)["error"], c.error) << c.name;
    // A refusal has to come before the first event, as a click or key already sent could not be
    // taken back.
    EXPECT_TRUE(actor.posted().empty()) << c.name << ": nothing reached the app";
  }
}

// A reference alone is not enough: the request must also say what it expects there, and role and
// name must both match. Leaving that out fails just as the wrong name "Okay" does.
TEST(Act, ChecksTheReferenceAndWhatItNames) {
  Actor actor;
  std::string ok = actor.refOf("OK");
  EXPECT_EQ(actor.act({{"action", "click"}, {"ref", ok}})["error"], failure("STALE", "the element changed; look again"));
  EXPECT_EQ(actor.act({{"action", "click"}, {"ref", ok}, {"expect", {{"role", "AXButton"}, {"name", "Okay"}}}})["error"],
            failure("STALE", "the element changed; look again"));
  Json restarted = inputWorld();
  // The same bundle under a new pid simulates a restart. The expectation still fits the button, so
  // the refusal comes from the reference being tied to the earlier process.
  restarted["apps"][0]["pid"] = 501;
  restarted["frontApp"] = 501;
  actor.changeWorld(restarted);
  EXPECT_EQ(actor.act({{"action", "click"}, {"ref", ok}, {"expect", {{"role", "AXButton"}, {"name", "OK"}}}})["error"],
            failure("STALE", "that element is from an old look at the app; look again"))
      << "a look at the app's earlier process";
}

// A plain click on an element that can be pressed goes through accessibility. Several clicks,
// another button or a bare point go through mouse events.
TEST(Act, ClicksByPressingOrWithTheMouse) {
  Actor actor;
  Json okButton = {{"role", "AXButton"}, {"name", "OK"}};
  // A count of 0 is treated as a single click, so it still takes the press.
  EXPECT_EQ(actor.act({{"action", "click"}, {"ref", actor.refOf("OK")}, {"expect", okButton}, {"count", 0}})["payload"],
            Json({{"done", true}}));
  std::vector<Json> recorded = actor.journal();
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back(), Json({{"kind", "action"}, {"action", "AXPress"}, {"element", "ok"}, {"pid", appPid}}));
  EXPECT_TRUE(actor.posted().empty()) << "a press needs no mouse events";

  // A count of 5 is held to three clicks, and "middle" comes out as the left button's events.
  EXPECT_EQ(actor.act({{"action", "click"}, {"ref", actor.refOf("OK")}, {"expect", okButton}, {"count", 5},
                       {"button", "middle"}})["payload"],
            Json({{"done", true}}));
  std::vector<Json> clicks = actor.posted();
  ASSERT_EQ(clicks.size(), 6u) << "three pairs";
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    // Even entries press and odd ones release.
    EXPECT_EQ(clicks[i]["type"], i % 2 == 0 ? 1 : 2);
    EXPECT_EQ(clicks[i]["to"], "hardware");
    // The centre of the button's frame: 100 + 80 / 2 and 250 + 30 / 2.
    EXPECT_EQ(clicks[i]["location"], Json({140.0, 265.0}));
    // Both events of a pair carry the same number, so the six read 1, 1, 2, 2, 3, 3; this is what
    // makes them one triple click and not three single ones.
    EXPECT_EQ(clicks[i]["fields"]["1"], i / 2 + 1) << "click state";
    EXPECT_EQ(clicks[i]["fields"]["42"], 0x4b656c766f) << "tagged";
  }

  EXPECT_EQ(actor.act({{"action", "click"}, {"x", 140}, {"y", 265}, {"button", "right"}})["payload"], Json({{"done", true}}));
  clicks = actor.posted();
  // The six earlier events are still in the journal, so the new pair is read from its end.
  EXPECT_EQ(clicks[clicks.size() - 2]["type"], 3);
  EXPECT_EQ(clicks.back()["type"], 4);
  EXPECT_EQ(clicks.back()["button"], 1);
}

// Without a reference the text goes to the field that has the focus; with one, the field is
// focused first. Success is also checked by a new look at the value, not just by the answer.
TEST(Act, TypesIntoTheFocusedFieldAndChecksItTookTheText) {
  Actor actor;
  EXPECT_EQ(actor.act({{"action", "type"}, {"text", " and Bob"}})["payload"], Json({{"done", true}}));
  Json look = actor.ask({{"op", "observe"}, {"app", appBundle}, {"signer", "apple"}});
  EXPECT_EQ(look["payload"]["elements"][0]["value"], "Ann and Bob");

  std::string city = actor.refOf("City");
  Json cityField = {{"role", "AXTextField"}, {"name", "City"}};
  EXPECT_EQ(actor.act({{"action", "type"}, {"ref", city}, {"expect", cityField}, {"text", "Oslo"}})["payload"],
            Json({{"done", true}}));
  std::vector<Json> recorded = actor.journal();
  // The focus request may be followed by other entries, so it is searched for and not expected at
  // a fixed place.
  EXPECT_TRUE(std::any_of(recorded.begin(), recorded.end(), [](const Json& e) {
    return e["kind"] == "set" && e["attribute"] == "AXFocused" && e["element"] == "other";
  }));
  look = actor.ask({{"op", "observe"}, {"app", appBundle}, {"signer", "apple"}});
  EXPECT_EQ(look["payload"]["elements"][1]["value"], "Oslo");
  EXPECT_EQ(look["payload"]["elements"][1]["focused"], true);

  std::string password = actor.refOf("Password");
  // The role and subrole are joined with a slash, and the expectation is right on purpose: a wrong
  // one would end in STALE and never reach the rule on password fields.
  EXPECT_EQ(actor.act({{"action", "type"}, {"ref", password}, {"text", "x"},
                       {"expect", {{"role", "AXTextField/AXSecureTextField"}, {"name", "Password"}}}})["error"],
            failure("FORBIDDEN", "Kelvo types only into text fields (never password fields)"));
  EXPECT_EQ(actor.act({{"action", "type"}, {"ref", actor.refOf("OK")}, {"text", "x"},
                       {"expect", {{"role", "AXButton"}, {"name", "OK"}}}})["error"],
            failure("FORBIDDEN", "Kelvo types only into text fields (never password fields)"));
}

// The focus, the lock and the like are checked again before each chunk, so a change on the way
// stops the rest but does not take back what was sent. The 45 letters make chunks of 20, 20 and 5,
// hence 3 when nothing stops them.
TEST(Act, StopsTypingWhenTheDesktopChanges) {
  struct {
    const char* name;
    // Merged into the focused name field. If its selected text can be set, the text is inserted
    // that way and no key is sent; if its value cannot be read, there is nothing to compare and
    // the typing counts as done.
    Json fieldChanges;
    // Changes the simulated desktop makes by itself after so many chunks, which puts them between
    // two chunks without any timing in the test.
    Json triggers;
    Json error;  // null: typed
    std::size_t chunks;
  } cases[] = {
      {"selected text that can be set: no key events", {{"settable", {"AXFocused", "AXSelectedText"}}}, Json::array(),
       nullptr, 0},
      {"a field that ignores text", {{"refusesText", true}}, Json::array(),
       failure("NOT_TYPED", "the app did not take the text; look again"), 3},
      {"a field whose value cannot be read", {{"valueUnreadable", true}, {"refusesText", true}}, Json::array(), nullptr, 3},
      {"the focus moves after one chunk", Json::object(), {{{"afterChunks", 1}, {"focus", "other"}}},
       failure("STALE", "the focus moved; Kelvo stopped typing"), 1},
      {"the screen locks after two chunks", Json::object(), {{{"afterChunks", 2}, {"lockScreen", true}}},
       failure("LOCKED", "the screen is locked"), 2},
  };
  for (const auto& c : cases) {
    Json world = inputWorld();
    world["apps"][0]["ui"]["windows"][0]["children"][0].update(c.fieldChanges);
    world["triggers"] = c.triggers;
    Actor actor(world);
    Json answer = actor.act({{"action", "type"}, {"text", std::string(45, 'x')}});
    if (c.error.is_null()) {
      EXPECT_EQ(answer["payload"], Json({{"done", true}})) << c.name << answer;
    } else {
      EXPECT_EQ(answer["error"], c.error) << c.name;
    }
    std::size_t chunks = 0;
    // Counts key-downs sent to the app itself; the matching key-ups and events for other targets
    // do not count.
    for (const Json& event : actor.posted()) chunks += event["type"] == 10 && event["to"] == appPid;
    EXPECT_EQ(chunks, c.chunks) << c.name;
  }
}

// The value is compared with what it should have become, so an insertion that was reported but not
// made is noticed and typed as keys instead. If characters were lost, the old value is put back
// where the field allows it.
TEST(Act, TypesExactlyOrFailsLeavingTheFieldAsItWas) {
  struct {
    const char* name;
    Json fieldChanges;
    Json worldChanges;
    Json error;  // null: typed
    // What a new look finds. "Annab" is the one failure that leaves a trace, because that field's
    // value cannot be set.
    std::string valueAfter;
  } cases[] = {
      {"an insertion reported but never made is typed as keys",
       {{"settable", {"AXFocused", "AXSelectedText"}}, {"ignoresInsertion", true}}, Json::object(), nullptr,
       "Anna\u2713b"},
      {"characters lost on the way: the field is set back",
       {{"settable", {"AXFocused", "AXValue"}}, {"losesTyped", "\u2713"}}, Json::object(),
       failure("NOT_TYPED", "the app did not take the text; look again"), "Ann"},
      {"characters lost where the field cannot be set back", {{"losesTyped", "\u2713"}}, Json::object(),
       failure("NOT_TYPED", "the app did not take the text; look again"), "Annab"},
      {"a character the keyboard cannot type: nothing is typed", Json::object(), {{"keyboardLacks", "\u2713"}},
       failure("NOT_TYPED", "the app did not take the text; look again"), "Ann"},
  };
  for (const auto& c : cases) {
    Json world = inputWorld();
    // The world's changes sit at the top level, such as a character the keyboard lacks, while the
    // field's changes go into the name field alone.
    world.update(c.worldChanges);
    world["apps"][0]["ui"]["windows"][0]["children"][0].update(c.fieldChanges);
    Actor actor(world);
    Json answer = actor.act({{"action", "type"}, {"text", "a\u2713b"}});
    if (c.error.is_null()) {
      EXPECT_EQ(answer["payload"], Json({{"done", true}})) << c.name << answer;
    } else {
      EXPECT_EQ(answer["error"], c.error) << c.name << answer;
    }
    Json look = actor.ask({{"op", "observe"}, {"app", appBundle}, {"signer", "apple"}});
    EXPECT_EQ(look["payload"]["elements"][0]["value"], c.valueAfter) << c.name;
  }
}

// Keys are sent to the app's process, so they reach it whatever else takes the keyboard, and the
// modifiers travel as flags on both events and not as key events of their own.
TEST(Act, PressesKeysAndScrolls) {
  Actor actor;
  EXPECT_EQ(actor.act({{"action", "key"}, {"keys", "cmd+shift+z"}})["payload"], Json({{"done", true}}));
  std::vector<Json> keys = actor.posted();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]["type"], 10);
  EXPECT_EQ(keys[1]["type"], 11);
  for (const Json& key : keys) {
    EXPECT_EQ(key["keyCode"], 6);
    EXPECT_EQ(key["flags"], 0x100000 | 0x20000);
    EXPECT_EQ(key["to"], appPid);
    EXPECT_EQ(key["fields"]["42"], 0x4b656c766f);
  }
  Json list = {{"role", "AXList"}, {"name", "Items"}};
  EXPECT_EQ(actor.act({{"action", "scroll"}, {"x", 650}, {"y", 300}, {"dx", 100}, {"dy", -100}})["payload"],
            Json({{"done", true}}));
  // Amounts of 100 and -100 come out as 25 lines in opposite directions.
  EXPECT_EQ(actor.posted().back()["lines"], Json({-25, 25}));
  EXPECT_EQ(actor.posted().back()["location"], Json({650.0, 300.0}));
  // The point 650, 300 lies in the list, so the expectation holds. An amount of 2.5 still posts an
  // event, but one of no lines.
  EXPECT_EQ(actor.act({{"action", "scroll"}, {"x", 650}, {"y", 300}, {"dx", 2.5}, {"expect", list}})["payload"],
            Json({{"done", true}}));
  EXPECT_EQ(actor.posted().back()["lines"], Json({0, 0}));
  EXPECT_EQ(actor.act({{"action", "focus"}})["payload"], Json({{"done", true}}));
  std::vector<Json> recorded = actor.journal();
  // The app is activated before its window is raised, and these are the last two entries in the
  // journal.
  EXPECT_EQ(recorded[recorded.size() - 2], Json({{"kind", "activate"}, {"pid", appPid}}));
  EXPECT_EQ(recorded.back()["action"], "AXRaise");
}

// Release does not depend on what was held: it sends key-ups for eight keys and then a mouse-up
// for each of two buttons, in this fixed order.
TEST(Release, LetsGoOfEverythingAndForgetsEveryLook) {
  Actor actor;
  std::string ok = actor.refOf("OK");
  EXPECT_EQ(actor.ask({{"id", 1}, {"op", "release"}}), Json({{"id", 1}, {"ok", true}, {"payload", {{"released", true}}}}));
  std::vector<Json> events = actor.posted();
  ASSERT_EQ(events.size(), 10u);
  const int keys[] = {55, 56, 58, 59, 54, 60, 61, 62};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(events[i]["type"], 11);
    EXPECT_EQ(events[i]["keyCode"], keys[i]);
    EXPECT_FALSE(events[i].contains("fields")) << "not tagged";
  }
  EXPECT_EQ(events[8]["type"], 2);
  EXPECT_EQ(events[9]["type"], 4);
  actor.changeWorld(inputWorld());  // the release's events were input that the helper did not tag
  // The desktop is the same and the expectation fits, so the refusal shows that the release itself
  // dropped the look.
  EXPECT_EQ(actor.act({{"action", "click"}, {"ref", ok}, {"expect", {{"role", "AXButton"}, {"name", "OK"}}}})["error"],
            failure("STALE", "that element is from an old look at the app; look again"));
}

// A password field or secure entry gives an empty text marked as secure, and missing permission
// one marked as unavailable, so a caller can tell these from nothing being selected. A selection
// of 30000 characters is cut to 20000.
TEST(Selection, ReadsTheFocusedElementsSelectedText) {
  struct {
    const char* name;
    std::function<void(Json&)> changeWorld;
    Json payload;
  } cases[] = {
      {"a selection", [](Json& w) { w["apps"][0]["ui"]["windows"][0]["children"][0]["AXSelectedText"] = "Ann"; },
       {{"text", "Ann"}}},
      {"a long selection is cut",
       [](Json& w) { w["apps"][0]["ui"]["windows"][0]["children"][0]["AXSelectedText"] = std::string(30000, 's'); },
       {{"text", std::string(20000, 's')}}},
      {"nothing selected", [](Json&) {}, {{"text", ""}}},
      {"a password field", [](Json& w) { w["apps"][0]["ui"]["focused"] = "password"; }, {{"text", ""}, {"secure", true}}},
      {"secure keyboard entry", [](Json& w) { w["secureInput"] = true; }, {{"text", ""}, {"secure", true}}},
      {"no accessibility", [](Json& w) { w["permissions"]["accessibility"]["granted"] = false; },
       {{"text", ""}, {"available", false}}},
  };
  for (const auto& c : cases) {
    Json world = inputWorld();
    c.changeWorld(world);
    Computer computer(world);  // the refusal lists do not matter to a selection
    // The whole payload is compared, so an extra mark on an ordinary selection would fail too.
    EXPECT_EQ(computer.ask({{"op", "selection"}})["payload"], c.payload) << c.name;
  }
}

// The target is remembered by one request and used by the next. A text that is refused leaves it
// in place, while success and a moved focus both use it up.
TEST(Dictation, TypesOnceIntoTheFieldThatWasInFront) {
  Actor actor;
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", "hello"}})["error"], failure("NO_FIELD", "no text field was in front"));
  EXPECT_EQ(actor.ask({{"op", "dictate-target"}})["payload"], Json({{"field", true}}));
  // Line breaks, tabs and other control characters are refused, as is an empty text. The target
  // set above survives these, which is why " Smith" can be typed without asking for it again.
  for (const char* bad : {"two\nlines", "a\ttab", "del\x7f", ""}) {
    EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", bad}})["error"],
              failure("BAD_PARAMS", "text: one line, 1\u20132000 characters"));
  }
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", std::string(2001, 'x')}})["error"]["code"], "BAD_PARAMS");
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", " Smith"}})["payload"], Json({{"typed", true}}));
  // The same field is still in front, but its target was spent on the text before.
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", "again"}})["error"], failure("NO_FIELD", "no text field was in front"));

  EXPECT_EQ(actor.ask({{"op", "dictate-target"}})["payload"], Json({{"field", true}}));
  Json world = inputWorld();
  // The app stays in front and just its focus moves, so the remembered field is compared and not
  // merely the app.
  world["apps"][0]["ui"]["focused"] = "other";
  actor.changeWorld(world);
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", "x"}})["error"], failure("STALE", "the focus moved"));
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", "x"}})["error"]["code"], "NO_FIELD") << "used up by the failure";

  world["apps"][0]["ui"]["focused"] = "password";
  actor.changeWorld(world);
  EXPECT_EQ(actor.ask({{"op", "dictate-target"}})["payload"], Json({{"field", false}, {"secure", true}}));
  world["frontApp"] = 600;
  actor.changeWorld(world);
  // The lists are replaced while the process runs, and this has to come before the question, as
  // the app now in front is named in them.
  actor.ask({{"op", "refused"}, {"exact", {"com.example.other"}}});
  EXPECT_EQ(actor.ask({{"op", "dictate-target"}})["payload"], Json({{"field", false}, {"refused", true}}));
}

TEST(Dictation, StopsWhenAnotherAppComesToTheFront) {
  Actor actor;
  EXPECT_EQ(actor.ask({{"op", "dictate-target"}})["payload"], Json({{"field", true}}));
  Json world = inputWorld();
  world["frontApp"] = 600;
  // An "act" request would be held back with USER_ACTIVE here, so getting STALE shows that the app
  // in front is what stops the typing.
  world["userIdle"] = 0;  // the user is typing: dictation does not mind
  actor.changeWorld(world);
  EXPECT_EQ(actor.ask({{"op", "dictate-type"}, {"text", "x"}})["error"], failure("STALE", "another app is in front now"));
}

}  // namespace
}  // namespace kelvo::test
