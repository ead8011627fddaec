/*
 * Runs the index with a real hash and with one that makes every text collide, since the hash may
 * affect only speed, never an answer.
 */
#include "lorvex/list_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex {
namespace {

// Every text hashes alike: the index must tell them apart by their texts.
struct SameHash {
  uint64_t operator()(std::string_view) const { return 42; }
};

std::vector<Todo> Items(std::initializer_list<const char*> texts) {
  std::vector<Todo> list;
  for (const char* text : texts) list.emplace_back().todo = text;
  return list;
}

template <typename Hash>
void ExpectTextsTold(const char* name) {
  std::vector<Todo> list = Items({"milk", "bread", "Milk", "milk "});
  ListIndex<Hash> index(&list);
  for (const char* text : {"milk", "bread", "Milk", "milk "}) {
    EXPECT_TRUE(index.Contains(text, index.HashOf(text))) << name << ": " << text;
  }
  for (const char* text : {"eggs", "", "mil", "bread\n"}) {
    EXPECT_FALSE(index.Contains(text, index.HashOf(text))) << name << ": " << text;
  }
  // Appended items, through the index's growth.
  for (int i = 0; i < 100; ++i) {
    // The item goes into the list first, because AddIfAbsent reads its text there by position.
    // Four items start with 16 slots; the ninth needs 18, so the table doubles to 32 and rehashes.
    list.emplace_back().todo = "item " + std::to_string(i);
    EXPECT_TRUE(index.AddIfAbsent(list.size() - 1, index.HashOf(list.back().todo))) << name << i;
  }
  // A refused item stays in the list but takes no slot.
  list.emplace_back().todo = "item 7";
  EXPECT_FALSE(index.AddIfAbsent(list.size() - 1, index.HashOf("item 7"))) << name;
  list.emplace_back().todo = "bread";
  EXPECT_FALSE(index.AddIfAbsent(list.size() - 1, index.HashOf("bread"))) << name;
  EXPECT_TRUE(index.Contains("item 99", index.HashOf("item 99"))) << name;
  EXPECT_FALSE(index.Contains("item 100", index.HashOf("item 100"))) << name;
}

TEST(ListIndex, EqualHashesOfDifferentTextsAreToldApart) {
  ExpectTextsTold<SameHash>("same hash");
  ExpectTextsTold<TextHash>("text hash");
}

TEST(ListIndex, RepeatedTextsOfTheListAreIndexed) {
  std::vector<Todo> list = Items({"a", "a", "b"});
  // Both "a" items get a slot, as the constructor places without comparing texts.
  ListIndex<SameHash> index(&list);
  list.emplace_back().todo = "a";
  EXPECT_FALSE(index.AddIfAbsent(3, index.HashOf("a")));
  list.emplace_back().todo = "c";
  // Position 3 was refused, so "c" is at 4; Add does not look for an equal text.
  index.Add(4, index.HashOf("c"));
  EXPECT_TRUE(index.Contains("c", index.HashOf("c")));
}

}  // namespace
}  // namespace lorvex
