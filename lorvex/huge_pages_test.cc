#include "lorvex/huge_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "lorvex/huge_pages_testing.h"

namespace lorvex {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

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

}  // namespace
}  // namespace lorvex
