#include "lorvex/root_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lorvex/root_testing.h"

namespace lorvex {
namespace {

using roottest::VariedItems;

const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

struct Taken {
  std::string text;
  size_t blocks = 0;
};

Taken TakeAll(yaml::BlockSource& source) {
  Taken taken;
  std::string_view block;
  while (source.Next(&block)) {
    taken.text.append(block);
    ++taken.blocks;
  }
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(source.Next(&block));
  return taken;
}

// The joined blocks are the one writer's text, wherever the runs of a few
// thousand items are cut: inside a list, at its very end, at an empty list
// between two long ones.
TEST(RootBlocks, SameAsTheWholeText) {
  const struct {
    int todo, scheduled, done;
    size_t min_blocks;
  } kCases[] = {
      {0, 0, 0, 3},    {1, 0, 0, 3},       {4096, 0, 1, 3},
      {4097, 0, 0, 4}, {9000, 0, 5000, 6}, {100, 8192, 4095, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.todo) + " " + std::to_string(c.scheduled) + " " +
                 std::to_string(c.done));
    Root r;
    r.todo = VariedItems(c.todo, 1);
    r.scheduled = VariedItems(c.scheduled, 2);
    r.done = VariedItems(c.done, 3);
    Root copy = r;
    const std::string whole = copy.MarshalYAML();
    const Taken taken = TakeAll(*MarshalYAMLInBlocks(r));
    EXPECT_EQ(taken.text, whole);
    EXPECT_EQ(taken.blocks, c.min_blocks);
    // The flags are set as the whole text's writing sets them.
    EXPECT_TRUE(r.Equals(copy));
    for (const Todo& t : r.todo) ASSERT_FALSE(t.writeTS);
    for (const Todo& t : r.done) ASSERT_TRUE(t.writeTS);
  }
}

// A source given up before its last block stops its threads and frees what
// they wrote.
TEST(RootBlocks, GivenUpEarly) {
  Root r;
  r.todo = VariedItems(40000, 4);
  auto source = MarshalYAMLInBlocks(r);
  std::string_view first;
  ASSERT_TRUE(source->Next(&first));
  EXPECT_TRUE(first.starts_with("todo:\n- item 4.0\n"));
  source.reset();
}

}  // namespace
}  // namespace lorvex
