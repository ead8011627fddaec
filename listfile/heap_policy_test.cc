#include "listfile/heap_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lorvex/huge_pages_testing.h"

namespace lorvex::listfile {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kKiB = size_t{1} << 10;

// Nothing is tuned until main installs the policy; then the room made is
// advised, so the allocations that follow land in memory marked for huge
// pages (the sanitizers' allocators have heaps of their own), and small
// lists add up to room, counted from several threads at once as the driver
// reads.
TEST(HeapPolicy, RoomOnlyOnceInstalledAndAddedUpFromEveryThread) {
  ExpectHeapUse(64 * kMiB);
  EXPECT_EQ(ReservedHeapRoom(), 0u);

  InstallHeapPolicy();
  InstallHeapPolicy();  // once is enough; again changes nothing
  ExpectHeapUse(4 * kMiB);
  EXPECT_EQ(ReservedHeapRoom(), 0u);
  ExpectHeapUse(36 * kMiB);
  const size_t made = ReservedHeapRoom();
  EXPECT_GE(made, 40 * kMiB);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (HugePagesOnRequest()) {
    // Larger than any chunk freed before, so it comes from the heap's top.
    std::string text(4 * kMiB, 'x');
    EXPECT_NE(VmFlagsOf(text.data() + text.size() / 2).find(" hg"), std::string::npos);
  }
#endif

  std::vector<std::thread> readers;
  readers.reserve(3);
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([] {
      for (int i = 0; i < 1024; ++i) ExpectHeapUse(16 * kKiB);  // 16 MiB a thread
    });
  }
  for (std::thread& r : readers) r.join();
  EXPECT_GE(ReservedHeapRoom(), made + 40 * kMiB);
}

}  // namespace
}  // namespace lorvex::listfile
