/*
 * Hands out memory mappings of whole huge pages and keeps up to four freed ones for reuse. unmap()
 * parks a mapping in a free slot while the total stays within the limit, and map() looks there
 * before it asks the kernel; one mutex guards the slots for both.
 */
#include "workbook/core/large_buffer.h"

#include <sys/mman.h>

#include <array>
#include <mutex>
#include <new>
#include <utility>

namespace vardelo::workbook::large_buffer {

namespace {

struct Kept {
  void* p = nullptr;
  std::size_t size = 0;
};
// Kept mappings, up to this many bytes in all.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
std::mutex keptLock;
std::array<Kept, 4> kept;

}  // namespace

void* map(std::size_t bytes) {
  const std::size_t size = mappedSize(bytes);
  {
    const std::lock_guard lock(keptLock);
    for (Kept& k : kept) {
      // Only an exact size will do, since unmap() works the size out again from the caller's byte
      // count. A kept mapping still holds its old bytes.
      if (k.p && k.size == size) return std::exchange(k.p, nullptr);
    }
  }
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // For 4 MB, 6 MB are mapped: if they start at 3 MB, the block is 4 to 8 MB and both ends are
  // given back.
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Only advice: without huge pages the mapping works as any other.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap(void* p, std::size_t bytes) {
  const std::size_t size = mappedSize(bytes);
  {
    const std::lock_guard lock(keptLock);
    std::size_t held = 0;
    for (const Kept& k : kept) held += k.p ? k.size : 0;
    if (held + size <= kKeptBytes) {
      for (Kept& k : kept) {
        if (!k.p) {
          k = {p, size};
          return;
        }
      }
    }
  }
  ::munmap(p, size);
}

}  // namespace vardelo::workbook::large_buffer
