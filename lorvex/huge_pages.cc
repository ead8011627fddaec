#include "lorvex/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace lorvex {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Smaller buffers would give up most of their length at the unaligned ends;
// they fault little anyway.
constexpr size_t kMinBytes = 4 * kHugePage;

// Buffers below this size come from the heap once room is made; it is the
// largest the allocator takes. The pieces of room are half of it, so that
// they surely come from the heap.
constexpr int kHeapBufferLimit = 32 << 20;
constexpr size_t kPiece = size_t{kHeapBufferLimit} / 2;
// Room for more than this much is made in several calls.
constexpr size_t kMaxPieces = 64;

size_t reserved = 0;
size_t expected = 0;

void KeepHeapRoom() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
  (void)mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
}

}  // namespace

void ReserveHeapRoom(size_t bytes) {
  if (bytes < kMinBytes) return;
  KeepHeapRoom();
  std::array<void*, kMaxPieces> pieces{};
  size_t taken = 0;
  void* first = nullptr;  // the piece at the lowest address
  auto low = UINTPTR_MAX;
  uintptr_t high = 0;
  for (; taken < kMaxPieces && taken * kPiece < bytes; ++taken) {
    pieces[taken] = std::malloc(kPiece);
    if (pieces[taken] == nullptr) break;
    const auto at = reinterpret_cast<uintptr_t>(pieces[taken]);
    if (at < low) {
      low = at;
      first = pieces[taken];
    }
    high = std::max(high, at + kPiece);
  }
  // Pieces taken from the top lie end to end: advised as one, no huge page
  // is lost at their seams. Pieces found elsewhere are advised one by one.
  const bool adjacent = taken > 0 && high - low <= taken * (kPiece + 4096);
  if (adjacent) {
    AdviseHugePages(first, high - low);
  } else {
    for (size_t i = 0; i < taken; ++i) AdviseHugePages(pieces[i], kPiece);
  }
  // Given back last first, each piece joins the heap's top, and the room
  // stays there for the allocations to come.
  for (size_t i = taken; i-- > 0;) std::free(pieces[i]);
  reserved += taken * kPiece;
}

size_t ReservedHeapRoom() { return reserved; }

void ExpectHeapUse(size_t bytes) {
  expected += bytes;
  if (expected < reserved + kMinBytes) return;
  ReserveHeapRoom(std::max(expected - reserved, kPiece));
}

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
