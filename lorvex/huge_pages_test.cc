#include "lorvex/huge_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace lorvex {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kKiB = size_t{1} << 10;

// The VmFlags line of the mapping of /proc/self/smaps that holds `address`.
std::string VmFlagsOf(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(':') > 12) {
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

bool HugePagesOnRequest() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find("[madvise]") != std::string::npos ||
         s.str().find("[always]") != std::string::npos;
}

// A large buffer is marked for huge pages inside its whole 2 MiB pages, a
// small one not at all; the content stays as it was.
TEST(HugePages, LargeBuffersAdvisedSmallOnesLeft) {
  const size_t size = 16 * kMiB;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* buffer = static_cast<char*>(mapped);
  buffer[0] = 'a';
  buffer[size - 1] = 'z';
  AdviseHugePages(buffer + 1, 2 * kMiB);  // too small: nothing
  EXPECT_EQ(VmFlagsOf(buffer).find(" hg"), std::string::npos);
  AdviseHugePages(buffer, size);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(buffer[size - 1], 'z');
  if (HugePagesOnRequest()) {
    EXPECT_NE(VmFlagsOf(buffer + size / 2).find(" hg"), std::string::npos);
  }
  AdviseHugePages(nullptr, size);
  munmap(mapped, size);
}

// Room made in the heap is advised, so small allocations made afterwards
// land in memory marked for huge pages; a request too small for whole huge
// pages makes none. The sanitizers' allocators have heaps of their own.
TEST(HugePages, HeapRoomIsAdvisedForTheAllocationsThatFollow) {
  const size_t before = ReservedHeapRoom();
  ReserveHeapRoom(4 * kMiB);
  EXPECT_EQ(ReservedHeapRoom(), before);
  ReserveHeapRoom(40 * kMiB);
  EXPECT_GE(ReservedHeapRoom(), before + 40 * kMiB);
#if !defined(__SANITIZE_ADDRESS__)
  if (!HugePagesOnRequest()) GTEST_SKIP() << "no transparent huge pages on request";
  // Larger than any chunk freed before, so it comes from the heap's top.
  std::string text(4 * kMiB, 'x');
  EXPECT_NE(VmFlagsOf(text.data() + text.size() / 2).find(" hg"), std::string::npos);
#endif
}

// Small lists add up: the use counted grows until it is worth room.
TEST(HugePages, ExpectedUseMakesRoomOnceItAddsUp) {
  const size_t before = ReservedHeapRoom();
  ExpectHeapUse(16 * kKiB);
  EXPECT_EQ(ReservedHeapRoom(), before);
  size_t counted = 16 * kKiB;
  while (ReservedHeapRoom() == before && counted < before + 64 * kMiB) {
    ExpectHeapUse(16 * kKiB);
    counted += 16 * kKiB;
  }
  EXPECT_GT(ReservedHeapRoom(), before);
}

}  // namespace
}  // namespace lorvex
