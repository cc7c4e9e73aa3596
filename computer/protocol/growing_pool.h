#pragma once
// Threads for tasks that may wait a long time on a system service ("windows",
// "capture"). A thread starts when a task arrives and every thread is busy, up
// to a cap; beyond the cap tasks wait their turn in arrival order. A thread
// that has been idle for a while ends, so a burst leaves nothing behind.
// Thread contract: `post` from any thread; the destructor waits for every
// thread to end after the tasks already posted have run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvo {

class GrowingPool {
 public:
  // Starts a detached thread running its argument; throws std::system_error when it cannot.
  using StartThread = std::function<void(std::function<void()> body)>;

  explicit GrowingPool(std::size_t cap, StartThread start = startDetached);
  ~GrowingPool();
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  // Takes `task`, or throws std::system_error without keeping it when it needs
  // a new thread and the system will not start one.
  void post(std::function<void()> task);

  static void startDetached(std::function<void()> body);

 private:
  void work();

  const std::size_t cap_;
  const StartThread start_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool closed_ = false;
};

}  // namespace kelvo
