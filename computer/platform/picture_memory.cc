#include "computer/platform/picture_memory.h"

#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace kelvo::platform {
namespace {

// Smaller blocks are the C library's business.
constexpr std::size_t pictureBytes = 1 << 20;

struct Kept {
  std::mutex lock;
  void* block = nullptr;
  std::size_t bytes = 0;
};

Kept& kept() {
  static Kept shared;
  return shared;
}

}  // namespace

void* takePictureMemory(std::size_t bytes) {
  if (bytes < pictureBytes) return ::operator new(bytes);
  {
    std::lock_guard guard(kept().lock);
    if (kept().block != nullptr && kept().bytes == bytes) return std::exchange(kept().block, nullptr);
  }
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void givePictureMemory(void* block, std::size_t bytes) noexcept {
  if (bytes < pictureBytes) return ::operator delete(block);
  void* dropped = block;
  std::size_t droppedBytes = bytes;
  {
    std::lock_guard guard(kept().lock);
    std::swap(dropped, kept().block);
    std::swap(droppedBytes, kept().bytes);
  }
  if (dropped != nullptr) munmap(dropped, droppedBytes);
}

}  // namespace kelvo::platform
