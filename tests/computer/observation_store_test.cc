// Element references: their grammar, their lifetime and the looks kept per app.

#include "computer/observe/observation_store.h"

#include <gtest/gtest.h>

#include "computer/observe/observe.h"
#include "computer/protocol/refusal.h"
#include "tests/computer/desktop_world.h"
#include "tests/computer/sim_desktop.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

// A look with `count` distinct elements, made now.
std::shared_ptr<Observation> lookWith(const std::string& nonce, int count, const std::string& app = appBundle) {
  auto look = std::make_shared<Observation>(nonce, appPid, app, "apple");
  // The loop index doubles as the process id, which makes the elements differ from one another.
  // The tests here create their SimDesktop first, because the element comes from the current
  // platform.
  for (int i = 0; i < count; ++i) look->elements.push_back(platform::current().accessibility().createApplication(i));
  return look;
}

bool resolves(const std::string& reference, const std::string& app = appBundle) {
  return lookup(app, reference).has_value();
}

// The cases behave as if the text were split at colons with empty pieces dropped: "1a2b3c4d::1"
// leaves two pieces and resolves, ":1" leaves one and does not. The index takes one leading plus
// and leading zeros, and must be below the element count, here 3.
TEST(References, FollowTheirGrammar) {
  SimDesktop desktop(desktopWith({}));
  forgetAll();
  auto look = lookWith("1a2b3c4d", 3);
  remember(look);
  struct {
    const char* reference;
    bool resolves;
  } cases[] = {
      {"1a2b3c4d:0", true},   {"1a2b3c4d:2", true},   {"1a2b3c4d:3", false},  {"1a2b3c4d:-1", false},
      {"1a2b3c4d:+2", true},  {"1a2b3c4d::1", true},  {":1a2b3c4d:1:", true}, {"1a2b3c4d", false},
      {"1a2b3c4d:", false},   {":1", false},          {"1a2b3c4d:1:2", false}, {"1A2B3C4D:1", false},
      {"1a2b3c4d:01", true},  {"1a2b3c4d:+-1", false}, {"1a2b3c4d:1.0", false}, {"1a2b3c4d: 1", false},
      {"1a2b3c4d:9223372036854775807", false},        {"1a2b3c4d:9223372036854775808", false},
  };
  for (const auto& c : cases) EXPECT_EQ(resolves(c.reference), c.resolves) << c.reference;
  auto found = lookup(appBundle, "1a2b3c4d:+2");
  ASSERT_TRUE(found);
  // Both comparisons are of pointers, so the lookup has to hand back the remembered look itself
  // and not a copy.
  EXPECT_EQ(found->first, look);
  EXPECT_EQ(found->second, look->elements[2]);
  EXPECT_FALSE(resolves("1a2b3c4d:0", "com.example.other")) << "never under another app";
}

TEST(References, LastForThreeLooksAndTenMinutes) {
  Json world = desktopWith({});
  SimDesktop desktop(world);
  forgetAll();
  // One look more than the limit of three, so the oldest nonce drops out.
  for (const char* nonce : {"00000001", "00000002", "00000003", "00000004"}) remember(lookWith(nonce, 1));
  EXPECT_FALSE(resolves("00000001:0"));
  EXPECT_TRUE(resolves("00000002:0"));
  EXPECT_TRUE(resolves("00000004:0"));
  remember(lookWith("0000000a", 1, "com.example.other"));
  EXPECT_TRUE(resolves("00000002:0")) << "another app's look drops none of these";

  forgetAll();
  remember(lookWith("00000005", 1));
  // The offset is in seconds. An age of 599 still resolves and 600 does not, so the limit itself
  // is already too old.
  world["clockOffset"] = 599;
  desktop.change(world);
  EXPECT_TRUE(resolves("00000005:0"));
  world["clockOffset"] = 600;
  desktop.change(world);
  EXPECT_FALSE(resolves("00000005:0")) << "ten minutes old";
  remember(lookWith("00000006", 1));  // made at the moved clock
  // The look was made at offset 600 and now lies ten minutes in the future; a negative age must
  // not expire it.
  world["clockOffset"] = 0;
  desktop.change(world);
  EXPECT_TRUE(resolves("00000006:0"));

  forgetAll();
  EXPECT_FALSE(resolves("00000006:0")) << "a release forgets every look";
}

TEST(References, OfASlowLookStillResolve) {
  Json window = windowOf({});
  for (int i = 0; i < 40; ++i) window["children"].push_back({{"AXRole", "AXButton"}, {"AXTitle", "b"}});
  SimDesktop desktop(desktopWith({window}, {{"delay", 0.01}}));
  setRefused({}, {});
  Json look = observeApp(theApp());
  // Without this check a look that finished in time would pass the loop below and prove nothing
  // about slow ones.
  ASSERT_EQ(look["truncated"], true);
  for (const Json& element : look["elements"]) EXPECT_TRUE(resolves(element["ref"])) << element;
}

}  // namespace
}  // namespace kelvo::test
