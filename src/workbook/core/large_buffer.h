#pragma once
// An allocator for buffers of megabytes that a reader fills once (a sheet's cells, a
// workbook stream). Such memory is asked of the kernel in 2 MB huge pages where it offers
// them on request, so that filling it costs one page fault per 2 MB instead of one per 4 KB:
// on a large sheet the faults otherwise take a quarter of the reading time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace vardelo::workbook {

namespace large_buffer {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller buffers come from the ordinary heap; so does every buffer under AddressSanitizer,
// which watches the heap's bounds and not those of a mapping.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSmallest = SIZE_MAX;
#else
constexpr std::size_t kSmallest = 2 * kHugePage;
#endif

inline std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// A mapping of whole huge pages on a huge page boundary. A few freed mappings are kept for
// the next buffer of the same size, as the heap keeps freed memory: reading the same
// workbook again (Browse, then Convert) then costs no page faults at all.
void* map(std::size_t bytes);
void unmap(void* p, std::size_t bytes);

}  // namespace large_buffer

template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_buffer::kSmallest) return std::allocator<T>().allocate(n);
    return static_cast<T*>(large_buffer::map(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_buffer::kSmallest) std::allocator<T>().deallocate(p, n);
    else large_buffer::unmap(p, bytes);
  }
  template <typename U>
  bool operator==(const LargeBufferAllocator<U>&) const {
    return true;
  }
};

}  // namespace vardelo::workbook
