// The check that list and create make before they touch events or reminders.

#include "pim/access.h"

#include <gtest/gtest.h>

#include "common/failure.h"
#include "pim/store/file_store.h"
#include "tests/support/child_process.h"

namespace kelvo::pim {
namespace {

std::string needOutcome(FileStore& store, EntityType type) {
  try {
    need(store, type);
    return "allowed";
  } catch (const Failure& failure) {
    return failure.code + ": " + failure.message();
  }
}

TEST(Need, AllowsOnlyFullAccess) {
  test::TemporaryDirectory root;
  FileStore store(root.path(), LocalZone("UTC"));
  const std::string calendars =
      "PERMISSION_NEEDED: Kelvo is not allowed to use Calendars on this computer: turn it on in Kelvo (This "
      "computer) and allow it in System Settings \u203a Privacy & Security \u203a Calendars";
  const std::string reminders =
      "PERMISSION_NEEDED: Kelvo is not allowed to use Reminders on this computer: turn it on in Kelvo (This "
      "computer) and allow it in System Settings \u203a Privacy & Security \u203a Reminders";
  struct {
    const char* word;
    std::string event, reminder;
  } cases[] = {
      {"fullAccess", "allowed", "allowed"}, {"writeOnly", calendars, reminders}, {"denied", calendars, reminders},
      {"restricted", calendars, reminders}, {"notDetermined", calendars, reminders}, {"full", calendars, reminders},
  };
  for (const auto& c : cases) {
    root.write("access.json", nlohmann::json{{"calendar", c.word}, {"reminders", c.word}}.dump());
    EXPECT_EQ(needOutcome(store, EntityType::event), c.event) << c.word;
    EXPECT_EQ(needOutcome(store, EntityType::reminder), c.reminder) << c.word;
  }
}

TEST(Wait, EndsAtTheDeadlineWhenTheStoreNeverAnswers) {
  askDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  Completion kept;
  wait([&](Completion done) { kept = std::move(done); });  // never called in time
  EXPECT_GE(std::chrono::steady_clock::now(), askDeadline);
  kept();  // a late answer signals a semaphore nobody waits on: harmless
  wait([](Completion done) { done(); });  // a past deadline with an answer at hand does not block either
}

}  // namespace
}  // namespace kelvo::pim
