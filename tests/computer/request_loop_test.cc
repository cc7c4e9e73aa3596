// The request protocol through the real binary: envelopes, framing, the end of input.

#include <thread>

#include <gtest/gtest.h>

#include "tests/computer/computer_process.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Writes raw bytes to the helper's input and matches the answers by id. A line that is not one
// JSON object gets this fixed answer with a null id, and the lines after it are still served. An
// unfinished line of more than 262144 bytes ends the process with status 2, while the end of input
// ends it with 0 once the complete lines are answered. Each test starts its own process, so ending
// one does not disturb another.
const Json malformedAnswer = Json::parse(
    R"({"id":null,"ok":false,"error":{"code":"BAD_PARAMS","message":"one JSON object per line"}})");

Json unknownOp(const Json& id) {
  return {{"id", id}, {"ok", false}, {"error", {{"code", "BAD_PARAMS"}, {"message", "unknown op"}}}};
}

// A request line of exactly `size` bytes, without its line feed.
std::string paddedStatus(std::size_t size) {
  std::string line = R"({"id":1,"op":"status","pad":""})";
  // Two characters from the end is just inside the quotes of "pad", so the line stays valid JSON.
  // The bare line has 31 bytes, the least `size` may be: below that the unsigned subtraction
  // wraps.
  line.insert(line.size() - 2, size - line.size(), 'x');
  return line;
}

TEST(RequestLoop, EchoesIdsOfEveryJsonType) {
  Computer computer;
  for (const char* id : {"7", "\"a\"", "null", "{\"x\":[1,{\"y\":null}]}", "[1,\"2\"]", "true", "1.5", "-3",
                         "18446744073709551615", "\"\\u00e9\\ud83d\\ude00\""}) {
    Json answer = computer.ask(Json::parse(std::string(R"({"op":"status","id":)") + id + "}"));
    EXPECT_EQ(answer["id"], Json::parse(id)) << id;
    EXPECT_EQ(answer["ok"], true) << id;
  }
  Json withoutId = computer.ask({{"op", "ax-status"}});
  // Checks for the member first, because operator[] would add a missing "id" as null and the
  // second half would then pass.
  EXPECT_TRUE(withoutId.contains("id") && withoutId["id"].is_null());
}

TEST(RequestLoop, RefusesUnknownOperationsWithTheirId) {
  Computer computer;
  for (const char* request : {R"({"id":1})", R"({"id":1,"op":5})", R"({"id":1,"op":"Status"})",
                              R"({"id":1,"op":""})", R"({"id":1,"op":"status "})", R"({"id":1,"op":null})"}) {
    EXPECT_EQ(computer.ask(Json::parse(request)), unknownOp(1)) << request;
  }
}

TEST(RequestLoop, AnswersMalformedLinesAndServesTheNext) {
  Computer computer;
  const std::string lines[] = {
      "", "[1,2]", "\"status\"", "{", "   ", "{\"id\":1,\"op\":\"status\"} x", "{\"id\":\"\xFF\"}",
      R"({"id":1,"op":"status"}{"id":2})", std::string(600, '[') + std::string(600, ']'),
  };
  for (const std::string& line : lines) {
    // The good request goes out in the same write, so its answer shows that the bad line used up
    // nothing beyond its own line feed.
    computer.process->write(line + "\n{\"id\":9,\"op\":\"ax-status\"}\n");
    EXPECT_EQ(computer.next(), malformedAnswer) << line;
    EXPECT_EQ(computer.next()["id"], 9) << line;
  }
}

TEST(RequestLoop, AcceptsCarriageReturnAndDeepButAllowedNesting) {
  Computer computer;
  computer.process->write("{\"id\":1,\"op\":\"status\"}\r\n");
  EXPECT_EQ(computer.next()["ok"], true);
  std::string deepId = std::string(500, '[') + std::string(500, ']');
  computer.process->write(R"({"op":"status","id":)" + deepId + "}\n");
  EXPECT_EQ(computer.next()["id"], Json::parse(deepId));
}

TEST(RequestLoop, FramesLinesAcrossAndWithinChunks) {
  Computer computer;
  computer.process->write("{\"id\":1,\"op\":\"status\"}\n{\"id\":2,\"op\":\"status\"}\n");
  Json first = computer.next(), second = computer.next();
  // Either answer may come first; ids 1 and 2 add up to 3 in both orders.
  EXPECT_EQ(first["id"].get<int>() + second["id"].get<int>(), 3);

  for (char byte : std::string(R"({"id":3,"op":"status"})" "\n")) {
    computer.process->write(std::string(1, byte));
    std::this_thread::sleep_for(1ms);  // gives the reader separate chunks
  }
  EXPECT_EQ(computer.next()["id"], 3);
}

TEST(RequestLoop, WaitsOnALongestLineAndStopsOnOneByteMore) {
  Computer waiting;
  waiting.process->write(paddedStatus(262144));
  // At exactly the limit the process must neither answer nor stop; the line feed sent later is not
  // counted.
  EXPECT_FALSE(waiting.process->readLine(300ms));
  EXPECT_TRUE(waiting.process->running());
  waiting.process->write("\n");
  EXPECT_EQ(waiting.next()["id"], 1);

  Computer overlong;
  overlong.process->write(paddedStatus(262145));
  EXPECT_EQ(overlong.process->wait(), 2);
  EXPECT_EQ(overlong.process->readRest(), "");
}

TEST(RequestLoop, CountsOnlyTheUnfinishedTailTowardsTheLimit) {
  Computer computer;
  // Together both lines exceed the limit, but the finished one no longer counts; the single byte
  // below brings the tail to 262145.
  computer.process->write(R"({"id":1,"op":"status"})" "\n" + std::string(262144, 'x'));
  EXPECT_EQ(computer.next()["id"], 1);
  EXPECT_TRUE(computer.process->running());
  computer.process->write("x");
  EXPECT_EQ(computer.process->wait(), 2);
}

TEST(RequestLoop, AnswersEverythingInFlightBeforeExiting) {
  Computer computer;
  std::string burst;
  for (int id = 0; id < 2000; ++id) burst += R"({"op":"status","id":)" + std::to_string(id) + "}\n";
  computer.process->write(burst + R"({"id":"last","op":"status"})");  // no line feed: never answered
  computer.process->closeInput();
  std::vector<bool> seen(2000, false);
  while (auto line = computer.process->readLine()) {
    Json answer = Json::parse(*line);
    // Fails if the unfinished request with the id "last" is answered, and keeps a non-number from
    // being used as an index.
    ASSERT_TRUE(answer["id"].is_number()) << *line;
    EXPECT_FALSE(seen[answer["id"].get<std::size_t>()]) << "answered twice: " << *line;
    seen[answer["id"].get<std::size_t>()] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 2000);
  EXPECT_EQ(computer.process->wait(), 0);
}

TEST(RequestLoop, SurvivesAClosedOutput) {
  Computer computer;
  computer.process->closeOutput();
  std::string burst;
  // Alternates good and malformed lines so that both kinds of answer meet the closed output.
  for (int id = 0; id < 200; ++id) burst += R"({"op":"status","id":1})" "\n" "not json\n";
  computer.process->write(burst);
  computer.process->closeInput();
  EXPECT_EQ(computer.process->wait(), 0);
}

}  // namespace
}  // namespace kelvo::test
