#pragma once
// A fixed set of threads that run short tasks. Tasks that may wait on a
// system service do not belong here: they would hold up the others.
// Thread contract: `post` from any thread; the destructor runs every task
// already posted, then joins the threads.

#include <thread>
#include <vector>

#include "computer/protocol/task_queue.h"

namespace kelvo {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task) { tasks_.post(std::move(task)); }

 private:
  TaskQueue tasks_;
  std::vector<std::thread> threads_;
};

}  // namespace kelvo
