// Key combinations, the user-activity test and the chunks typed text is sent in.

#include "computer/input/events.h"

#include <cstdlib>
#include <fstream>

#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "computer/input/text_entry.h"
#include "tests/computer/desktop_world.h"
#include "tests/computer/sim_desktop.h"

namespace kelvo::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Folds both results of a combination into one string, so that a table row can expect either
// "code/flags" or "CODE: message" and a refusal needs no separate test.
std::string comboOutcome(const std::string& keys) {
  try {
    auto [code, flags] = combo(keys);
    return std::to_string(code) + "/" + std::to_string(flags);
  } catch (const Failure& failure) {
    return failure.code + ": " + failure.message();
  }
}

// A combination has to match an allowed spelling exactly: modifiers in the other order, capitals,
// a bare letter and an empty or unfinished text are refused with the same message. Expected flags
// are the modifiers' bits joined with OR, so cmd+shift gives 0x120000.
TEST(Combo, TurnsAllowedCombinationsIntoKeysAndFlags) {
  const std::string refused = "FORBIDDEN: that key is not allowed";
  struct {
    const char* keys;
    std::string outcome;
  } cases[] = {
      {"cmd+shift+z", "6/" + std::to_string(0x100000 | 0x20000)},
      {"ctrl+y", "16/" + std::to_string(0x40000)},
      {"enter", "36/0"},
      {"alt+shift+pagedown", "121/" + std::to_string(0x80000 | 0x20000)},
      {"delete", "117/0"},
      {"shift+cmd+z", refused},
      {"CMD+C", refused},
      {"z", refused},
      {"alt+c", refused},
      {"", refused},
      {"cmd+", refused},
      {"cmd+shift+q", refused},
  };
  for (const auto& c : cases) EXPECT_EQ(comboOutcome(c.keys), c.outcome) << c.keys;
}

TEST(Combo, KnowsEveryAllowedKey) {
  // The exact count makes adding or dropping an allowed combination a deliberate change here too.
  EXPECT_EQ(allowedKeys().size(), 108u);
  for (const std::string& keys : allowedKeys()) {
    auto [code, flags] = combo(keys);
    // The key is what follows the last plus sign, or the whole text if there is none:
    // "cmd+shift+z" gives "z" and "enter" stays "enter".
    std::string last = keys.substr(keys.rfind('+') == std::string::npos ? 0 : keys.rfind('+') + 1);
    EXPECT_EQ(code, keyCodes().at(last)) << keys;
    // Command can be tested as a prefix because it comes first wherever it is allowed, while shift
    // may follow another modifier and is searched for anywhere.
    EXPECT_EQ((flags & platform::flagCommand) != 0, keys.starts_with("cmd+")) << keys;
    EXPECT_EQ((flags & platform::flagShift) != 0, keys.find("shift+") != std::string::npos) << keys;
  }
}

// The system's idle time also restarts on the helper's own events, so recent input counts as the
// user's only if no post of the helper explains it. Input 0.5 s ago with a post 0.6 s ago is taken
// as the helper's; with a post 5 s ago it is the user's.
TEST(UserActive, TellsTheUsersInputFromTheHelpersOwn) {
  struct {
    const char* name;
    double userIdle;
    std::optional<double> postedAgo;  // none: the helper never posted
    bool active;
  } cases[] = {
      {"input 2 seconds ago", 2.0, 0.0, false},
      {"input long ago", 50, std::nullopt, false},
      {"input 0.5 s ago, own post 0.6 s ago", 0.5, 0.6, false},
      {"input 0.5 s ago, own post 5 s ago", 0.5, 5.0, true},
      {"input 0.5 s ago, never posted", 0.5, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SimDesktop desktop(Json{{"userIdle", c.userIdle}});
    // The time of the last post is shared state outside the simulated desktop, so each row sets it
    // afresh. The earliest possible time stands for never having posted, and the cast is needed
    // because fractional seconds do not convert to the clock's ticks implicitly.
    lastPost = c.postedAgo ? std::chrono::system_clock::now() -
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(*c.postedAgo))
                           : std::chrono::system_clock::time_point::min();
    EXPECT_EQ(userActive(), c.active) << c.name;
  }
}

// The Unicode strings of the key-down events in the journal.
std::vector<std::u16string> typedChunks(const std::string& journal) {
  std::vector<std::u16string> chunks;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) {
    Json entry = Json::parse(line);
    // Entries of other kinds have no such type and are passed over. A key-down without text still
    // adds an empty chunk, so a stray event would show up in the comparison.
    if (entry["type"] == 10) {
      std::string text = entry.value("unicode", "");
      // The journal is UTF-8, but the limit under test counts UTF-16 units, so the text is
      // converted back before it is compared.
      icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
      chunks.emplace_back(units.getBuffer(), units.getBuffer() + units.length());
    }
  }
  return chunks;
}

// Chunks break between whole characters, not between units. After 19 letters an emoji of two units
// would make 21, so it starts the next chunk. A single character longer than 20 units is cut
// instead: with 18 accents the base takes 19 units, the next mark needs two, and the rest is
// dropped.
TEST(TypeText, SendsWholeCharactersInChunksOfTwentyUnits) {
  const std::u16string acute(1, u'\u0301');
  const std::u16string stem = u"\U0001D165";  // a combining mark outside the basic plane: two units
  auto repeated = [](const std::u16string& piece, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  struct {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> chunks;
  } cases[] = {
      {"20 letters", repeated(u"a", 20), {repeated(u"a", 20)}},
      {"21 letters", repeated(u"a", 21), {repeated(u"a", 20), u"a"}},
      {"a pair that would make 21 units moves whole", repeated(u"a", 19) + u"\U0001F600",
       {repeated(u"a", 19), u"\U0001F600"}},
      {"a character of 25 units keeps its first 20", u"e" + repeated(acute, 24), {u"e" + repeated(acute, 19)}},
      {"never half of a surrogate pair", u"e" + repeated(acute, 18) + stem + acute, {u"e" + repeated(acute, 18)}},
      {"the empty text", u"", {}},
  };
  for (const auto& c : cases) {
    TemporaryDirectory journal;
    ::setenv("KELVO_JOURNAL", journal.file("journal").c_str(), 1);
    // The journal's path is in the environment just while the desktop is constructed, so the
    // desktop has to be built between setting and unsetting it. A new directory per row keeps one
    // row's events out of the next.
    SimDesktop desktop(desktopWith({}));
    ::unsetenv("KELVO_JOURNAL");
    int checks = 0;
    std::string text;
    icu::UnicodeString(c.text.data(), static_cast<int32_t>(c.text.size())).toUTF8String(text);
    // The callback is what lets a caller stop between chunks, so its calls are counted: 21 letters
    // make two, the empty text none.
    typeText(text, appPid, [&] { ++checks; });
    EXPECT_EQ(typedChunks(journal.file("journal")), c.chunks) << c.name;
    EXPECT_EQ(checks, static_cast<int>(c.chunks.size())) << c.name << ": one check per chunk";
  }
}

}  // namespace
}  // namespace kelvo::test
