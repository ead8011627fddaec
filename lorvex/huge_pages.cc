#include "lorvex/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace lorvex {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Smaller buffers would give up most of their length at the unaligned ends;
// they fault little anyway.
constexpr size_t kMinBytes = 4 * kHugePage;

}  // namespace

void AdviseHugePages(const void* data, size_t bytes) {
  if (data == nullptr || bytes < kMinBytes) return;
  // madvise changes the mapping, not the bytes: the buffer may be const.
  char* const start = const_cast<char*>(static_cast<const char*>(data));
  const size_t misalignment = reinterpret_cast<uintptr_t>(start) % kHugePage;
  const size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
  const size_t length = (bytes - head) / kHugePage * kHugePage;
#ifdef MADV_HUGEPAGE
  // Only advice: a kernel without transparent huge pages refuses it, and the
  // buffer works the same.
  (void)madvise(start + head, length, MADV_HUGEPAGE);
#endif
}

}  // namespace lorvex
