/*
 * A deque guarded by one mutex and a condition variable: `post` appends a task and wakes one
 * waiter, `run` takes from the front, and `close` lets runners leave once nothing is queued.
 */
#include "computer/protocol/task_queue.h"

namespace kelvo {

void TaskQueue::post(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void TaskQueue::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return closed_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called with the lock released, so a task may itself call `post` or `close`.
    task();
  }
}

void TaskQueue::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace kelvo
