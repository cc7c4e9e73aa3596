#include "computer/protocol/growing_pool.h"

#include <thread>

namespace kelvo {
namespace {

// Long enough that a steady trickle of requests reuses threads, short enough that a burst's threads soon go.
constexpr auto idleLinger = std::chrono::seconds(10);

}  // namespace

GrowingPool::GrowingPool(std::size_t cap, StartThread start) : cap_(cap), start_(std::move(start)) {}

GrowingPool::~GrowingPool() {
  std::unique_lock guard(lock_);
  closed_ = true;
  changed_.notify_all();
  changed_.wait(guard, [&] { return live_ == 0; });
}

void GrowingPool::startDetached(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void GrowingPool::post(std::function<void()> task) {
  std::lock_guard guard(lock_);
  tasks_.push_back(std::move(task));
  if (tasks_.size() <= idle_ || live_ == cap_) {
    changed_.notify_one();
    return;
  }
  ++live_;
  try {
    start_([this] { work(); });
  } catch (...) {
    --live_;
    tasks_.pop_back();
    throw;
  }
}

void GrowingPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    ++idle_;
    changed_.wait_for(guard, idleLinger, [&] { return closed_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) break;  // idle too long, or the pool is closing
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    guard.unlock();
    task();
    task = nullptr;  // what the task holds goes before the pool is told it is done
    guard.lock();
  }
  --live_;
  changed_.notify_all();
}

}  // namespace kelvo
