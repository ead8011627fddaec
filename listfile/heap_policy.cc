#include "listfile/heap_policy.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "lorvex/huge_pages.h"

namespace lorvex::listfile {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Less than a few huge pages is not worth room: the unaligned ends would
// lose most of it.
constexpr size_t kMinBytes = 4 * kHugePage;

// Buffers below this size come from the heap once the policy is installed;
// it is the largest the allocator takes. The pieces of room are half of it,
// so that they surely come from the heap.
constexpr int kHeapBufferLimit = 32 << 20;
constexpr size_t kPiece = size_t{kHeapBufferLimit} / 2;
// Room for more than this much is made in several calls.
constexpr size_t kMaxPieces = 64;

// The policy's own bookkeeping, one per process as the heap is.
struct HeapRoom {
  std::mutex mu;
  bool installed = false;
  size_t reserved = 0;
  size_t expected = 0;
};

HeapRoom& Room() {
  static HeapRoom room;
  return room;
}

// Makes room for about `bytes` more of small allocations; the caller holds
// the room's lock.
void Reserve(HeapRoom& room, size_t bytes) {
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
  room.reserved += taken * kPiece;
}

}  // namespace

void InstallHeapPolicy() {
  HeapRoom& room = Room();
  const std::lock_guard<std::mutex> lock(room.mu);
  if (room.installed) return;
  room.installed = true;
  (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
  (void)mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
}

void ExpectHeapUse(size_t bytes) {
  HeapRoom& room = Room();
  const std::lock_guard<std::mutex> lock(room.mu);
  if (!room.installed) return;
  room.expected += bytes;
  if (room.expected < room.reserved + kMinBytes) return;
  Reserve(room, std::max(room.expected - room.reserved, kPiece));
}

size_t ReservedHeapRoom() {
  HeapRoom& room = Room();
  const std::lock_guard<std::mutex> lock(room.mu);
  return room.reserved;
}

}  // namespace lorvex::listfile
