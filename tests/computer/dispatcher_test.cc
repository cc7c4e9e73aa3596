// The dispatcher and the request loop in-process, with operations that wait on
// gates: which thread runs what, and what waits for what.

#include "computer/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <numeric>
#include <set>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/failure.h"
#include "computer/protocol/request_loop.h"
#include "computer/protocol/growing_pool.h"
#include "computer/protocol/worker_pool.h"

namespace kelvo {
namespace {

// Runs `serve` over pipes on its own thread, which plays the main thread.
class Helper {
 public:
  // `operations` take the place of the real ones, and `startThread` lets a test make the start of
  // a thread fail. The service pool grows to at most 4 threads.
  explicit Helper(OperationTable operations, GrowingPool::StartThread startThread = GrowingPool::startDetached)
      : servicePool_(4, std::move(startThread)),
        dispatcher_(std::move(operations), mainQueue_, workers_, servicePool_) {
    int in[2], out[2];
    // EXPECT, because ASSERT returns from the function and cannot be used in a constructor.
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    input_ = in[1];
    output_ = out[0];
    writer_ = std::make_unique<ResponseWriter>(out[1]);
    // The thread gets copies of the two descriptors, since the arrays are gone once the
    // constructor returns. It closes them after serve() ends, and closing the write end is what
    // lets next() see the end of the output.
    mainThread_ = std::thread([this, readEnd = in[0], writeEnd = out[1]] {
      mainThreadId_ = std::this_thread::get_id();
      started_.set_value();
      serve(readEnd, *writer_, [this](Json request, const Reply& reply) { dispatcher_.handle(std::move(request), reply); },
            mainQueue_);
      ::close(readEnd);
      ::close(writeEnd);
    });
    // Makes sure mainThreadId_ is set before a test can ask for it.
    started_.get_future().wait();
  }

  ~Helper() {
    // The order matters: the end of the input makes serve() return, so joining first would wait
    // for ever. The read end of the output stays open until the thread has finished, because late
    // answers may still be written to it.
    finishInput();
    mainThread_.join();
    ::close(output_);
  }

  // Blocks while the pipe is full, so a large burst depends on the loop reading along.
  void send(const std::string& line) { ASSERT_EQ(::write(input_, line.data(), line.size()), ssize_t(line.size())); }
  void finishInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // One read may bring several lines or part of one, so what follows the first newline stays in
  // pending_ for the next call. Gives null once the output has ended.
  Json next() {
    std::size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      char chunk[65536];
      ssize_t count = ::read(output_, chunk, sizeof chunk);
      if (count <= 0) return Json();
      pending_.append(chunk, static_cast<std::size_t>(count));
    }
    Json line = Json::parse(pending_.substr(0, end));
    pending_.erase(0, end + 1);
    return line;
  }

  std::thread::id mainThreadId() const { return mainThreadId_; }

 private:
  // Members are built in the order they are declared, and the dispatcher is constructed from the
  // queue and both pools, so these must stay above it.
  TaskQueue mainQueue_;
  WorkerPool workers_{2};
  GrowingPool servicePool_;
  Dispatcher dispatcher_;
  std::unique_ptr<ResponseWriter> writer_;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::promise<void> started_;
  std::thread::id mainThreadId_;
  std::thread mainThread_;
};

// An operation that ignores its request. The false skips the check for an installed desktop that
// the "gated" operation below runs into.
Operation quick(Runs runs, std::function<Json()> result) {
  return {runs, false, [result = std::move(result)](const Json&) { return result(); }};
}

TEST(Dispatcher, ASlowMainThreadRequestDoesNotHoldUpAWorkerOne) {
  std::promise<void> gate;
  // Shared, because a std::function must be copyable and a plain future is not.
  std::shared_future<void> opened = gate.get_future().share();
  Helper helper({{"slow", quick(Runs::mainThread, [opened] { opened.wait(); return Json{{"slow", true}}; })},
                 {"status", quick(Runs::worker, [] { return Json{{"fast", true}}; })}});
  helper.send(R"({"id":1,"op":"slow"})" "\n" R"({"id":2,"op":"status"})" "\n");
  // No matter of timing: request 1 cannot finish before the gate opens on the next line, so its
  // answer cannot come first.
  EXPECT_EQ(helper.next()["id"], 2);
  gate.set_value();
  EXPECT_EQ(helper.next(), Json({{"id", 1}, {"ok", true}, {"payload", {{"slow", true}}}}));
}

TEST(Dispatcher, AWaitingRequestHoldsUpNeitherWorkersNorTheMainThread) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  Helper helper({{"capture", quick(Runs::servicePool, [opened] { opened.wait(); return Json::object(); })},
                 {"observe", quick(Runs::mainThread, [] { return Json::object(); })},
                 {"status", quick(Runs::worker, [] { return Json::object(); })}});
  std::string burst;
  // Far more than the pool's 4 threads, so 4 captures block there and the other 46 queue up behind
  // them.
  for (int i = 0; i < 50; ++i) burst += R"({"id":"c","op":"capture"})" "\n";
  helper.send(burst + R"({"id":"o","op":"observe"})" "\n" R"({"id":"s","op":"status"})" "\n");
  // A set, since the main thread and a worker may answer in either order.
  std::set<std::string> firstTwo{helper.next()["id"], helper.next()["id"]};
  EXPECT_EQ(firstTwo, (std::set<std::string>{"o", "s"}));
  gate.set_value();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(helper.next()["id"], "c");
}

TEST(Dispatcher, AnswersFailedWhenNoThreadCanBeStartedAndGoesOn) {
  // The replaced starter throws as std::thread does when the system has no thread to give. what()
  // of the std::system_error includes the text passed in, which is how "no thread" gets into the
  // answer.
  Helper helper({{"capture", quick(Runs::servicePool, [] { return Json::object(); })},
                 {"status", quick(Runs::worker, [] { return Json{{"fast", true}}; })}},
                [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); });
  helper.send(R"({"id":1,"op":"capture"})" "\n" R"({"id":2,"op":"status"})" "\n");
  Json failed = helper.next();
  EXPECT_EQ(failed["id"], 1);
  EXPECT_EQ(failed["error"]["code"], "FAILED");
  EXPECT_NE(failed["error"]["message"].get<std::string>().find("no thread"), std::string::npos);
  EXPECT_EQ(helper.next()["payload"]["fast"], true);
}

TEST(GrowingPool, GrowsToItsCapThenTasksWaitTheirTurn) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> threadsStarted{0}, ran{0};
  std::promise<void> thirdRan;
  {
    GrowingPool pool(2, [&](std::function<void()> body) {
      ++threadsStarted;
      GrowingPool::startDetached(std::move(body));
    });
    pool.post([&] { opened.wait(); ++ran; });
    pool.post([&] { opened.wait(); ++ran; });
    pool.post([&] { ++ran; thirdRan.set_value(); });
    // Two threads for three tasks: the first two posts each start one, and the third finds the
    // pool at its cap.
    EXPECT_EQ(threadsStarted, 2);
    EXPECT_EQ(ran, 0) << "the third waits for a thread";
    gate.set_value();
    thirdRan.get_future().wait();
  }
  // The third task can report while one of the first two has yet to count itself, so this relies
  // on the pool's destructor having waited for the tasks.
  EXPECT_EQ(ran, 3);
}

TEST(Dispatcher, MainThreadRequestsRunThereOneAtATimeInArrivalOrder) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order;  // touched only on the main thread
  std::thread::id ranOn;
  Helper* self = nullptr;
  Helper helper({{"act", {Runs::mainThread, false, [&](const Json& request) {
                            // fetch_add returns the value before the addition, so anything but 0
                            // means another request is still inside.
                            if (running.fetch_add(1) != 0) overlapped = true;
                            ranOn = std::this_thread::get_id();
                            // Widens the gap in which a second request could overlap with this
                            // one.
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                            order.push_back(request["n"].get<int>());
                            running.fetch_sub(1);
                            return Json::object();
                          }}}});
  self = &helper;
  std::string burst;
  for (int n = 0; n < 40; ++n) burst += R"({"op":"act","n":)" + std::to_string(n) + "}\n";
  helper.send(burst);
  // Forty answers mean that all forty runs are over before `order` and `ranOn` are read below.
  for (int n = 0; n < 40; ++n) helper.next();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(ranOn, self->mainThreadId());
  std::vector<int> expected(40);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

TEST(Dispatcher, WrapsFailuresAndOtherErrors) {
  // A Failure keeps its own code and message. Another exception becomes FAILED with its message
  // cut to 300 characters, here from 400.
  Helper helper({
      {"refuse", quick(Runs::worker, []() -> Json { throw Failure("STALE", "that app is not running any more"); })},
      {"break", quick(Runs::mainThread, []() -> Json { throw std::runtime_error(std::string(400, 'e')); })},
      {"gated", {Runs::servicePool, true, [](const Json&) { return Json::object(); }}},
  });
  helper.send(R"({"id":1,"op":"refuse"})" "\n");
  EXPECT_EQ(helper.next()["error"], Json({{"code", "STALE"}, {"message", "that app is not running any more"}}));
  helper.send(R"({"id":2,"op":"break"})" "\n");
  EXPECT_EQ(helper.next()["error"], Json({{"code", "FAILED"}, {"message", std::string(300, 'e')}}));
  helper.send(R"({"id":3,"op":"gated"})" "\n");  // no desktop installed: too old a system
  EXPECT_EQ(helper.next()["error"], Json({{"code", "UNAVAILABLE"}, {"message", "macOS 14 or later is needed"}}));
}

TEST(Dispatcher, WritesTextThatIsNotUtf8WithReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // The number of replacement characters depends on the bytes. ED may not be followed by A0, so
  // the three bytes of the surrogate are replaced one by one; E4 B8 is a valid beginning and is
  // replaced as one.
  struct {
    const char* name;
    std::string bytes;
    std::string written;
  } cases[] = {
      {"a stray byte", "a\xFF", "a" + replacement},
      {"a surrogate encoded in UTF-8", "a\xED\xA0\x80", "a" + replacement + replacement + replacement},
      {"a character cut short", "a\xE4\xB8", "a" + replacement},
  };
  for (const auto& c : cases) {
    Helper helper({{"title", quick(Runs::servicePool, [&] { return Json{{"title", c.bytes}}; })}});
    helper.send(R"({"id":1,"op":"title"})" "\n");
    EXPECT_EQ(helper.next()["payload"]["title"], c.written) << c.name;
  }
}

TEST(Dispatcher, LinesNeverInterleaveUnderConcurrentAnswers) {
  // More than a pipe takes in one atomic write, so without a lock around the whole line another
  // thread's text could land in the middle of it.
  std::string big(100000, 'z');
  Helper helper({{"big", quick(Runs::worker, [&] { return Json{{"text", big}}; })},
                 {"main", quick(Runs::mainThread, [&] { return Json{{"text", big}}; })}});
  std::string burst;
  // Every third request runs on the main thread, 34 of the 100, and the other 66 on workers, so
  // that both kinds write at the same time.
  for (int i = 0; i < 100; ++i) burst += i % 3 ? R"({"op":"big"})" "\n" : R"({"op":"main"})" "\n";
  // Sends from its own thread so that answers are read while requests still go in.
  std::thread sender([&] { helper.send(burst); });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(helper.next()["payload"]["text"], big);
  sender.join();
}

// Serves a pipe with a handle that keeps every reply until told to answer.
TEST(RequestLoop, StopsReadingWhileTooManyRequestsAreUnanswered) {
  constexpr int sent = 10000;  // more than the loop keeps in flight, and more than a pipe holds
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ResponseWriter writer(out[1]);
  TaskQueue mainQueue;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Reply> held;
  int handled = 0;
  bool answering = false;
  std::thread loop([&] {
    serve(in[0], writer, [&](Json request, const Reply& reply) {
      std::lock_guard guard(lock);
      ++handled;
      changed.notify_all();
      // `answering` is read under the lock, so a request is either kept in `held` before the
      // switch or answered here after it.
      if (answering) return reply(successEnvelope(request["id"], Json::object()));
      held.push_back(reply);
    }, mainQueue);
  });
  std::atomic<bool> allWritten{false};
  std::thread app([&] {
    std::string lines;
    for (int n = 0; n < sent; ++n) lines += R"({"id":)" + std::to_string(n) + R"(,"op":"status"})" "\n";
    ASSERT_EQ(::write(in[1], lines.data(), lines.size()), ssize_t(lines.size()));
    allWritten = true;
    ::close(in[1]);
  });
  std::unique_lock guard(lock);
  changed.wait(guard, [&] { return handled >= 4096; });
  guard.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a loop without a bound to read on
  guard.lock();
  // Still exactly the limit after the pause: the loop reads nothing more until replies are given.
  EXPECT_EQ(handled, 4096);
  EXPECT_FALSE(allWritten) << "the pipe holds the app back";
  // Set before `held` is emptied and the lock released. Requests read from then on are answered at
  // once; otherwise they would collect in `held` with nobody left to answer them.
  answering = true;
  std::vector<Reply> release = std::move(held);
  guard.unlock();
  // Replies come from a separate thread because the output pipe can fill up, and this thread has
  // to keep reading it.
  std::thread answers([&] {
    for (const Reply& reply : release) reply(successEnvelope(nullptr, Json::object()));
  });
  std::string output;
  char chunk[65536];
  std::size_t lineCount = 0;
  // Counts lines instead of waiting for the end of the output, since out[1] stays open until the
  // last line of the test.
  while (lineCount < std::size_t(sent)) {
    ssize_t count = ::read(out[0], chunk, sizeof chunk);
    ASSERT_GT(count, 0);
    lineCount += std::size_t(std::count(chunk, chunk + count, '\n'));
  }
  answers.join();
  app.join();
  loop.join();
  EXPECT_EQ(handled, sent);
  // in[1] is not in the list because the `app` thread has closed it, which is what ended the loop.
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);
}

}  // namespace
}  // namespace kelvo
