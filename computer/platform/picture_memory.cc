#include "computer/platform/picture_memory.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace kelvo::platform {
namespace {

// Smaller blocks are the C library's business.
constexpr std::size_t pictureBytes = 1 << 20;
// A capture drops a few blocks of different sizes (the screen's pixels, the
// scaled picture): the last ones dropped are kept for the next capture.
constexpr std::size_t keptBlocks = 3;

struct Block {
  void* start = nullptr;
  std::size_t bytes = 0;
};

struct Kept {
  std::mutex lock;
  std::array<Block, keptBlocks> blocks{};  // the oldest first, empty places (no start) last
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
    auto& blocks = kept().blocks;
    auto fits = std::find_if(blocks.rbegin(), blocks.rend(), [&](const Block& block) { return block.bytes == bytes; });
    if (fits != blocks.rend()) {  // an empty place never fits: pictures are not empty
      void* start = fits->start;
      std::shift_left(std::next(fits).base(), blocks.end(), 1);
      blocks.back() = {};
      return start;
    }
  }
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void givePictureMemory(void* start, std::size_t bytes) noexcept {
  if (bytes < pictureBytes) return ::operator delete(start);
  Block dropped{};
  {
    std::lock_guard guard(kept().lock);
    auto& blocks = kept().blocks;
    auto free = std::find_if(blocks.begin(), blocks.end(), [](const Block& block) { return block.start == nullptr; });
    if (free == blocks.end()) {  // full: the oldest goes
      dropped = blocks.front();
      free = std::shift_left(blocks.begin(), blocks.end(), 1);
    }
    *free = {start, bytes};
  }
  if (dropped.start != nullptr) munmap(dropped.start, dropped.bytes);
}

}  // namespace kelvo::platform
