#include "lorvex/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace lorvex {

void AdviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Smaller buffers would give up most of their length at the unaligned
  // ends; they fault little anyway.
  constexpr size_t kMinBytes = 4 * kHugePage;
  if (data == nullptr || bytes < kMinBytes) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
    // Only advice: a kernel without transparent huge pages refuses it, and the
    // buffer works the same.
#ifdef MADV_HUGEPAGE
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace lorvex
