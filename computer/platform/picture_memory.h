#pragma once
// Memory for pictures' pixels. A picture is megabytes, taken and dropped at
// every capture, and fresh pages cost a fault each: on a virtual machine,
// faulting in one full-HD picture takes longer than fitting it. So the last
// few blocks dropped are kept for the next capture (three at most; any other
// goes straight back to the system), and pixels start uninitialised, since
// every picture writes all of its own.
// Thread contract: any thread.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kelvo::platform {

void* takePictureMemory(std::size_t bytes);
void givePictureMemory(void* block, std::size_t bytes) noexcept;

template <typename T>
struct PictureAllocator {
  using value_type = T;

  PictureAllocator() = default;
  template <typename U>
  PictureAllocator(const PictureAllocator<U>&) {}

  T* allocate(std::size_t count) { return static_cast<T*>(takePictureMemory(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) noexcept { givePictureMemory(block, count * sizeof(T)); }

  // Made without a value: left as it was, not zeroed. (With a value, the
  // standard construction applies.)
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }

  template <typename U>
  bool operator==(const PictureAllocator<U>&) const noexcept {
    return true;
  }
};

using Pixels = std::vector<std::uint8_t, PictureAllocator<std::uint8_t>>;

}  // namespace kelvo::platform
