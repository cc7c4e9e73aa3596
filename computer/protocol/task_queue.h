#pragma once
// A queue of tasks run in the order they were posted by whichever threads call
// `run`. The main thread runs one (its handlers then run one at a time); the
// worker pool's threads share another.
// Thread contract: every method from any thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvo {

class TaskQueue {
 public:
  void post(std::function<void()> task);
  // Runs tasks until `close` has been called and the queue is empty.
  void run();
  void close();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace kelvo
