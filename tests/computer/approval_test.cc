// The refusal policy and the approved-app check on a simulated desktop.
// The refusal state lives for the whole process, so the test of the state
// before the first lists comes first in this file and this executable.

#include "computer/protocol/approval.h"

#include <gtest/gtest.h>

#include "common/failure.h"
#include "computer/protocol/identity.h"
#include "common/unicode_text.h"
#include "computer/protocol/refusal.h"
#include "tests/computer/sim_desktop.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;

const Json appleCode = {{"valid", true}, {"anchor", "apple"}};

// The update replaces whole top-level entries: an extra "code" of {"valid": false} also removes
// the anchor, and a null "name" takes the place of the bundle's name.
Json runningApp(int pid, const char* bundle, Json extra = Json::object()) {
  Json app = {{"pid", pid}, {"bundle", bundle}, {"name", bundle}, {"code", appleCode}};
  app.update(extra);
  return app;
}

// The Failure an approval raises, as "CODE: message"; "approved" when it passes.
std::string outcome(const Json& request) {
  // Only a Failure becomes text; an exception of another type escapes and fails the test that
  // called this.
  try {
    approvedApp(request);
    return "approved";
  } catch (const Failure& failure) {
    return failure.code + ": " + failure.message();
  }
}

TEST(Refusal, RefusesEveryAppUntilTheFirstLists) {
  SimDesktop desktop(Json{{"permissions", {{"accessibility", {{"granted", true}}}}},
                      {"apps", {runningApp(10, "com.example.notes")}}});
  EXPECT_TRUE(refusedID("com.example.notes", 10));
  EXPECT_EQ(outcome({{"app", "com.example.notes"}, {"signer", "apple"}}), "APP_REFUSED: Kelvo does not use this app");
  // Empty lists still count as lists: the same app and the same request pass from here on.
  setRefused({}, {});
  EXPECT_FALSE(refusedID("com.example.notes", 10));
  EXPECT_EQ(outcome({{"app", "com.example.notes"}, {"signer", "apple"}}), "approved");
}

// Process 500 is the parent, and processes 501 to 507 differ in their bundle path or bundle
// information. Process 900 is not among the running apps, so the cases that use it are decided by
// the bundle identifier alone.
TEST(Refusal, AppliesItsRulesInOrder) {
  SimDesktop desktop(
      {{"parentProcess", 500},
       {"apps",
        {runningApp(500, "com.example.parent"), runningApp(501, "com.example.wrapped", {{"bundlePath", "/A/Wrapper/X.app"}}),
         runningApp(502, "com.example.wrapped2", {{"bundlePath", "/A/WrappedBundle/X.app"}}),
         runningApp(503, "com.example.lower", {{"bundlePath", "/A/wrapper/X.app"}}),
         runningApp(504, "com.example.phone", {{"bundlePath", "/Apps/Phone.app"}}),
         runningApp(505, "com.example.family", {{"bundlePath", "/Apps/Family.app"}}),
         runningApp(506, "com.example.flagnumber", {{"bundlePath", "/Apps/Number.app"}}),
         runningApp(507, "com.example.unreadable", {{"bundlePath", "/Apps/Unreadable.app"}})}},
       {"bundles",
        {{{"path", "/Apps/Phone.app"}, {"info", {{"LSRequiresIPhoneOS", true}}}},
         {{"path", "/Apps/Family.app"}, {"info", {{"UIDeviceFamily", Json::array()}}}},
         {{"path", "/Apps/Number.app"}, {"info", {{"LSRequiresIPhoneOS", 1}}}},
         {{"path", "/Apps/Unreadable.app"}}}}});
  // The first list holds exact identifiers, the second prefixes. A prefix need not end at a dot:
  // "com.example.pre" also refuses "com.example.preview", while the exact entry leaves
  // "com.example.exact2" alone.
  setRefused({"com.example.exact"}, {"org.blocked.", "com.example.pre"});
  // The desktop app's own identifier is compared with case, unlike the entries of the lists. Its
  // changed spelling is the lower-case form, or one with "X" in front when the identifier is
  // already in lower case, so that it differs from the original either way. For the device family
  // the key alone decides, as its array is empty, whereas the iPhone flag must be a real boolean:
  // true refuses and 1 does not.
  struct {
    const char* name;
    std::string bundle;
    int pid;
    bool refused;
  } cases[] = {
      {"the parent process, whatever its bundle", "com.example.parent", 500, true},
      {"the desktop app's bundle", std::string(kelvoBundle), 900, true},
      {"the desktop app's bundle in another case", lowercased(std::string(kelvoBundle)) == std::string(kelvoBundle)
                                                      ? std::string("X") + std::string(kelvoBundle)
                                                      : lowercased(std::string(kelvoBundle)),
       900, false},
      {"a wrapped iPhone app", "com.example.wrapped", 501, true},
      {"a wrapped bundle", "com.example.wrapped2", 502, true},
      {"the wrapper marker is case-sensitive", "com.example.lower", 503, false},
      {"an app that requires iPhone OS", "com.example.phone", 504, true},
      {"an app with a device family", "com.example.family", 505, true},
      {"iPhone flag that is not a boolean", "com.example.flagnumber", 506, false},
      {"unreadable bundle information", "com.example.unreadable", 507, false},
      {"exact entry in another case", "COM.Example.EXACT", 900, true},
      {"exact entry is not a prefix", "com.example.exact2", 900, false},
      {"prefix", "ORG.blocked.mail", 900, true},
      {"prefix of the second entry", "com.example.preview", 900, true},
      {"an app no rule names", "com.example.free", 900, false},
      {"an app without a bundle identifier", "", 900, false},
  };
  for (const auto& c : cases) EXPECT_EQ(refusedID(c.bundle, c.pid), c.refused) << c.name;

  setRefused({}, {""});
  EXPECT_TRUE(refusedID("com.example.free", 900)) << "an empty prefix refuses every app";
  EXPECT_TRUE(refusedID("", 900));
  // Each call replaces both lists, so the prefix set just before no longer refuses
  // com.example.free.
  setRefused({""}, {});
  EXPECT_TRUE(refusedID("", 900)) << "an empty exact entry refuses apps without a bundle identifier";
  EXPECT_FALSE(refusedID("com.example.free", 900));
}

TEST(Refusal, FindsBrowsersAfreshOnEachRequest) {
  Json browser = {{"path", "/Apps/Browser.app"}, {"info", {{"CFBundleIdentifier", "Org.Example.Browser"}}}, {"opensLinks", {"https"}}};
  Json world = {{"bundles", {browser, {{"path", "/Apps/NoId.app"}, {"opensLinks", {"http"}}}}}};
  SimDesktop desktop(world);
  // The count of two is the user's entry plus the one browser with an identifier; the bundle
  // without one adds nothing. The identifier is written in mixed case and is found in lower case
  // below.
  EXPECT_EQ(refusedRequest({{"exact", {"com.example.a"}}}), Json({{"exact", 2}, {"prefix", 0}}));
  EXPECT_TRUE(refusedID("org.example.browser", 900));

  // The scheme is in upper case here and must still mark the bundle as a browser.
  Json second = {{"path", "/Apps/Old.app"}, {"info", {{"CFBundleIdentifier", "net.old.browser"}}}, {"opensLinks", {"HTTP"}}};
  world["bundles"] = {second};
  desktop.change(world);
  EXPECT_TRUE(refusedID("org.example.browser", 900)) << "the lists hold until the next request";
  // A request without lists still looks for browsers. It finds only the new one, and the count of
  // one shows that the user's entry and the old browser were dropped rather than added to.
  EXPECT_EQ(refusedRequest(Json::object()), Json({{"exact", 1}, {"prefix", 0}}));
  EXPECT_FALSE(refusedID("org.example.browser", 900));
  EXPECT_FALSE(refusedID("com.example.a", 900)) << "earlier user lists are gone";
  EXPECT_TRUE(refusedID("net.old.browser", 900));
}

// Several requests are wrong in two ways, so the answer shows which check comes first. A numeric
// signer for an absent app gives BAD_PARAMS, not STALE, and a refused app with a wrong signer
// gives APP_REFUSED. An unsigned app's signer carries its process number, so "unsigned:19" does
// not fit process 23.
TEST(ApprovedApp, ChecksInOrder) {
  SimDesktop desktop(
      {{"permissions", {{"accessibility", {{"granted", true}}}}},
       {"apps",
        {runningApp(20, "com.example.twice", {{"terminated", true}}), runningApp(21, "com.example.twice"),
         runningApp(22, "com.example.refused"), runningApp(23, "com.example.unsigned", {{"code", {{"valid", false}}}}),
         runningApp(24, "com.example.nameless", {{"name", nullptr}}), runningApp(25, "com.example.gone", {{"terminated", true}})}}});
  setRefused({"com.example.refused"}, {});
  struct {
    const char* name;
    Json request;
    std::string outcome;
  } cases[] = {
      {"no signer", {{"app", "com.example.twice"}}, "BAD_PARAMS: app and signer are needed"},
      {"signer as a number", {{"app", "com.example.twice"}, {"signer", 5}}, "BAD_PARAMS: app and signer are needed"},
      {"app as null", {{"app", nullptr}, {"signer", "apple"}}, "BAD_PARAMS: app and signer are needed"},
      {"app not running", {{"app", "com.example.absent"}, {"signer", 5}}, "BAD_PARAMS: app and signer are needed"},
      {"app not running at all", {{"app", "com.example.absent"}, {"signer", "apple"}}, "STALE: that app is not running any more"},
      {"only a terminated instance", {{"app", "com.example.gone"}, {"signer", "apple"}}, "STALE: that app is not running any more"},
      {"refused before the signer", {{"app", "com.example.refused"}, {"signer", "wrong"}}, "APP_REFUSED: Kelvo does not use this app"},
      {"signer differs", {{"app", "com.example.twice"}, {"signer", "Apple"}}, "STALE: the app's signature changed"},
      {"signer of an earlier process", {{"app", "com.example.unsigned"}, {"signer", "unsigned:19"}}, "STALE: the app's signature changed"},
      {"the running instance of two", {{"app", "com.example.twice"}, {"signer", "apple"}}, "approved"},
      {"its own process's unsigned signer", {{"app", "com.example.unsigned"}, {"signer", "unsigned:23"}}, "approved"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.request), c.outcome) << c.name;

  // Process 20 has the same bundle and is listed first, but it is terminated, so the approval must
  // pass over it.
  EXPECT_EQ(approvedApp({{"app", "com.example.twice"}, {"signer", "apple"}}).processIdentifier, 21);
  // The desktop gives process 24 a null name. After this approval, identity must answer with the
  // requested app's identifier and not with the "ignored" it is handed.
  approvedApp({{"app", "com.example.nameless"}, {"signer", "apple"}});
  EXPECT_EQ(identity(24, std::nullopt, "ignored").name, "com.example.nameless") << "named after the request without a name";

  // The new state has no permissions entry. The empty request would also fail for its missing app
  // and signer, so this answer shows that the permission is checked before the parameters.
  desktop.change({{"apps", {runningApp(21, "com.example.twice")}}});
  EXPECT_EQ(outcome(Json::object()),
            "PERMISSION_NEEDED: Kelvo is not allowed to use apps: allow it in System Settings \u203a Privacy & Security "
            "\u203a Accessibility");
}

}  // namespace
}  // namespace kelvo::test
