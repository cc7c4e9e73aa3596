// kelvo-computer when the things around it fail: the desktop app stops
// reading its answers, the desktop changes in the middle of a request.

#include <thread>

#include <gtest/gtest.h>

#include "tests/computer/computer_process.h"
#include "tests/computer/desktop_world.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

Json look() {
  Json request = theApp();
  request["op"] = "observe";
  return request;
}

// A reader that goes away must not take the helper down with it. The 800 requests are queued in
// one write, so most of the answers are still to come when the output is closed.
TEST(Faults, AnAppThatStopsReadingMidStreamCostsOnlyItsAnswers) {
  Computer computer(desktopWith({windowOf(buttons(150))}));
  computer.ask({{"op", "refused"}});
  std::string burst;
  for (int id = 0; id < 400; ++id) {
    Json observe = look();
    observe["id"] = id;
    burst += observe.dump() + "\n" + R"({"op":"status"})" "\n";
  }
  ASSERT_TRUE(computer.process->write(burst));
  // Waiting for one line makes sure the output closes in the middle of the answers and not before
  // the first.
  ASSERT_TRUE(computer.process->readLine()) << "answers are being written";
  // The output goes first, so that the helper meets the broken pipe while it still has requests to
  // work through; closing the input then tells it that no more will come.
  computer.process->closeOutput();
  computer.process->closeInput();
  EXPECT_EQ(computer.process->wait(120s), 0) << "it drains and exits, never killed by the closed pipe";
  EXPECT_EQ(computer.process->errorOutput(), "");
}

TEST(Faults, ADesktopThatChangesUnderALookGivesAnAnswerOrStale) {
  // Every accessibility answer takes 20 ms, so a look at 30 buttons runs for a while.
  const Json before = desktopWith({windowOf(buttons(30))}, {{"delay", 0.02}});
  Json quit = before;
  quit["apps"] = Json::array();
  Json terminating = before;
  terminating["apps"][0]["terminated"] = true;
  Json windowClosed = before;
  windowClosed["apps"][0]["ui"]["windows"] = Json::array();
  Json otherTree = desktopWith({windowOf(buttons(3))});
  struct {
    const char* name;
    Json after;
    bool stillThere;  // whether a look after the change succeeds
  } cases[] = {
      {"the app quits", quit, false},
      {"the app is terminating", terminating, false},
      {"its window closes", windowClosed, false},
      {"its elements are replaced", otherTree, true},
  };
  for (const auto& c : cases) {
    Computer computer(before);
    computer.ask({{"op", "refused"}});
    computer.process->write(look().dump() + "\n");
    std::this_thread::sleep_for(300ms);
    computer.changeWorld(c.after);
    // The answer to the interrupted look is taken first, so that the next request gets its own
    // answer. Which of the two outcomes occurs depends on timing, so both are accepted.
    Json during = computer.next(20s);
    EXPECT_TRUE(during["ok"] == true || during["error"]["code"] == "STALE") << c.name << ": " << during;
    // A look that starts after the change has one right outcome: the three new buttons, or STALE
    // where the app or its window is gone.
    Json afterwards = computer.ask(look());
    if (c.stillThere) {
      EXPECT_EQ(afterwards["payload"]["elements"].size(), 3u) << c.name << ": " << afterwards;
    } else {
      EXPECT_EQ(afterwards["error"]["code"], "STALE") << c.name << ": " << afterwards;
    }
    computer.process->closeInput();
    EXPECT_EQ(computer.process->wait(), 0) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::test
