/*
 * Every thread loops in the shared queue's `run`, so the destructor must close the queue before it
 * joins them.
 */
#include "computer/protocol/worker_pool.h"

namespace kelvo {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { tasks_.run(); });
}

WorkerPool::~WorkerPool() {
  tasks_.close();
  for (std::thread& thread : threads_) thread.join();
}

}  // namespace kelvo
