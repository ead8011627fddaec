#include "lorvex/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lorvex/text_pool.h"

namespace lorvex {
namespace {

using namespace std::string_view_literals;

// Texts at and around the inline limit, with the bytes a list file may hold.
const std::vector<std::string> kSamples = {
    "",
    "a",
    "buy milk",
    std::string(14, 'x'),
    std::string(15, 'y'),  // the longest inline text
    std::string(16, 'z'),  // the shortest on the heap
    "call the bank about the fee",
    std::string("nul\0inside", 10),
    std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 18),
    "\xff\xfe invalid utf-8 \xc3",
    std::string(1000, 'L'),
};

TEST(Text, HoldsEveryByte) {
  for (const std::string& s : kSamples) {
    const Text t(s);
    EXPECT_EQ(t.size(), s.size()) << s;
    EXPECT_EQ(t.empty(), s.empty()) << s;
    EXPECT_EQ(std::string_view(t), s) << s;
    EXPECT_EQ(t.str(), s) << s;
    EXPECT_EQ(std::string(t.data(), t.size()), s) << s;
  }
}

TEST(Text, ShortTextsAreInline) {
  // The bytes of an inline text lie within the object itself.
  for (const std::string& s : kSamples) {
    const Text t(s);
    const char* self = reinterpret_cast<const char*>(&t);
    // A heap text fails this range check because its bytes lie in a separate block. The 15-byte
    // sample must be inside the 16-byte object and the 16-byte one outside.
    const bool inside = t.data() >= self && t.data() < self + sizeof t;
    EXPECT_EQ(inside, s.size() <= Text::kInlineCapacity) << s.size();
  }
}

TEST(Text, CopiesOwnTheirBytes) {
  for (const std::string& s : kSamples) {
    Text a(s);
    Text b(a);
    Text c;
    c = a;
    // The new value is longer than 15 bytes. If a copy shared a heap block with `a`, this
    // assignment would change or free the bytes that copy reads.
    a = "changed after the copies were made";
    EXPECT_EQ(b, s) << s;
    EXPECT_EQ(c, s) << s;
    if (!s.empty()) {
      // For heap samples this shows two separate blocks; inline bytes differ in address because
      // they lie in two objects.
      EXPECT_NE(b.data(), c.data()) << s;
    }
  }
}

TEST(Text, MovesTakeTheBytesAndLeaveTheSourceEmpty) {
  for (const std::string& s : kSamples) {
    Text a(s);
    Text b(std::move(a));
    EXPECT_EQ(b, s) << s;
    // The move resets the source's tag to inline size 0, so its destructor does not delete the
    // block that `b` now holds.
    EXPECT_TRUE(a.empty()) << s;  // NOLINT(bugprone-use-after-move)
    // `c` starts with a heap block of its own, which the move assignment must delete before it
    // takes over the bytes of `b`.
    Text c("something else entirely, on the heap");
    c = std::move(b);
    EXPECT_EQ(c, s) << s;
    EXPECT_TRUE(b.empty()) << s;  // NOLINT(bugprone-use-after-move)
    // A moved-from text is usable again.
    b = "again";
    EXPECT_EQ(b, "again") << s;
  }
}

TEST(Text, AssignsBetweenAllSizes) {
  for (const std::string& from : kSamples) {
    for (const std::string& to : kSamples) {
      Text t(from);
      t.assign(to);
      EXPECT_EQ(t, to) << from << " -> " << to;
      t = std::string_view(from);
      EXPECT_EQ(t, from) << to << " -> " << from;
    }
  }
}

TEST(Text, AssignsFromItsOwnBytes) {
  for (const std::string& s : kSamples) {
    Text t(s);
    const Text& same = t;
    t = same;
    EXPECT_EQ(t, s) << s;
    Text& alias = t;
    // Without the self check in the move assignment, this would delete the text's own block and
    // leave it empty.
    t = std::move(alias);
    EXPECT_EQ(t, s) << s;
    if (s.size() > 1) {
      // The view points into the bytes being replaced. The 16-byte sample shrinks to 15, an inline
      // length, while its source still lies on the heap.
      t.assign(std::string_view(t).substr(1));
      EXPECT_EQ(t, std::string_view(s).substr(1)) << s;
    }
  }
}

TEST(Text, AppendsBetweenAllSizes) {
  for (const std::string& a : kSamples) {
    for (const std::string& b : kSamples) {
      Text t(a);
      t += b;
      EXPECT_EQ(t, a + b) << a << " + " << b;
    }
    Text self(a);
    // The right side is a view of the same text. "buy milk" grows from 8 to 16 bytes, the first
    // heap length, so its source is the inline storage being given up.
    self += self;
    EXPECT_EQ(self, a + a) << a;
  }
}

TEST(Text, Clear) {
  for (const std::string& s : kSamples) {
    Text t(s);
    t.clear();
    // empty() looks at the tag alone, so a heap sample passes only if clear() also leaves the heap
    // form.
    EXPECT_TRUE(t.empty()) << s;
    EXPECT_EQ(t, "") << s;
  }
}

TEST(Text, ComparesAsItsBytes) {
  const Text ab("ab");
  EXPECT_TRUE(ab == "ab");
  // No overload takes the literal first; C++20 tries operator== with the operands swapped.
  EXPECT_TRUE("ab" == ab);
  EXPECT_TRUE(ab == "ab"sv);
  EXPECT_TRUE(ab == std::string("ab"));
  EXPECT_TRUE(ab != "abc");
  EXPECT_TRUE(ab == Text("ab"));
  EXPECT_TRUE(ab < Text("b"));
  EXPECT_TRUE(Text("") < ab);
  // A NUL is a byte like any other, not an end.
  EXPECT_FALSE(Text(std::string("ab\0", 3)) == ab);
  // When one text begins with the other, the longer is greater: here 3 bytes against 2.
  EXPECT_TRUE(Text(std::string("ab\0", 3)) > ab);
  // Long texts compare by their bytes, not by where they live.
  EXPECT_EQ(Text(std::string(40, 'q')), Text(std::string(40, 'q')));
  EXPECT_LT(Text(std::string(40, 'q')), Text(std::string(41, 'q')));
}

TEST(Text, Find) {
  const Text t("schedule: 0 9 * * 1-5, a text longer than fifteen");
  EXPECT_EQ(t.find(" "), 9U);
  EXPECT_EQ(t.find("* *"), 14U);
  // Starting at 10 skips the space at 9; the result still counts from the start of the text.
  EXPECT_EQ(t.find(" ", 10), 11U);
  EXPECT_EQ(t.find(""), 0U);
  EXPECT_EQ(t.find("absent"), Text::npos);
}

TEST(Text, PrintedByGoogleTestAsAQuotedString) {
  EXPECT_EQ(::testing::PrintToString(Text("a\nb")), "\"a\\nb\"");
}

// The mark that the writer writes a text plain travels with its bytes, and
// goes with any change of them.
TEST(Text, WrittenPlainMarkGoesWithTheBytes) {
  for (const std::string& bytes : {std::string("short"), std::string(40, 'x')}) {
    Text t(bytes);
    EXPECT_FALSE(t.written_plain()) << bytes;
    t.MarkWrittenPlain();
    EXPECT_TRUE(t.written_plain()) << bytes;
    EXPECT_EQ(t, bytes);
    EXPECT_EQ(t.size(), bytes.size());
    const Text copy = t;
    EXPECT_TRUE(copy.written_plain()) << bytes;
    Text assigned;
    assigned = t;
    EXPECT_TRUE(assigned.written_plain()) << bytes;
    Text moved = std::move(t);
    EXPECT_TRUE(moved.written_plain()) << bytes;
    EXPECT_EQ(moved, bytes);
    EXPECT_FALSE(t.written_plain()) << bytes;  // NOLINT(bugprone-use-after-move)
    Text changed = moved;
    changed += "!";
    EXPECT_FALSE(changed.written_plain()) << bytes;
    changed = moved;
    changed.assign(bytes);
    EXPECT_FALSE(changed.written_plain()) << bytes;
    changed = moved;
    changed.clear();
    EXPECT_FALSE(changed.written_plain()) << bytes;
    EXPECT_TRUE(changed.empty()) << bytes;
  }
  Text empty;
  empty.MarkWrittenPlain();
  EXPECT_FALSE(empty.written_plain());
  EXPECT_TRUE(empty.empty());
}

// A text made in a pool: its bytes in a chunk, not inline, not its own
// block.
bool InChunk(const Text& t, const std::vector<Text>& neighbours) {
  for (const Text& n : neighbours) {
    if (&n != &t && n.size() > Text::kInlineCapacity && t.data() == n.data() + n.size()) {
      return true;
    }
  }
  return false;
}

TEST(TextPool, MakesTheTextsOfEverySize) {
  std::vector<Text> texts(kSamples.size() + 1);
  {
    TextPool pool(4096);  // all of them in the first chunk
    for (size_t i = 0; i < kSamples.size(); ++i) pool.Set(kSamples[i], &texts[i]);
    pool.Set(std::string(TextPool::kLargestPooled + 1, 'H'), &texts.back());
  }
  // The pool is gone; its texts read on.
  for (size_t i = 0; i < kSamples.size(); ++i) {
    EXPECT_EQ(texts[i], kSamples[i]) << kSamples[i];
    EXPECT_EQ(texts[i].size(), kSamples[i].size()) << kSamples[i];
    EXPECT_FALSE(texts[i].written_plain()) << kSamples[i];
  }
  EXPECT_EQ(texts.back(), std::string(TextPool::kLargestPooled + 1, 'H'));
  // The longer texts lie one after the other in one chunk.
  for (const size_t i : {size_t{6}, size_t{8}, size_t{10}})
    EXPECT_TRUE(InChunk(texts[i], texts)) << i;
}

// Three pooled texts of one chunk and what becomes of each: copied, moved,
// changed. Whichever order they end in, the bytes stay readable until the
// last (the sanitizers' builds catch a chunk freed early or never).
TEST(TextPool, TextsAreValuesOfTheirOwn) {
  const std::string a(20, 'a');
  const std::string b(30, 'b');
  const std::string c(40, 'c');
  Text ta;
  Text tb;
  Text tc;
  auto pool = std::make_unique<TextPool>();
  pool->Set(a, &ta);
  pool->Set(b, &tb);
  pool->Set(c, &tc);
  pool.reset();

  const Text copy = ta;  // its own bytes
  EXPECT_EQ(copy, a);
  EXPECT_NE(copy.data(), ta.data());
  const char* b_bytes = tb.data();
  Text moved = std::move(tb);  // the same bytes
  EXPECT_EQ(moved.data(), b_bytes);
  EXPECT_TRUE(tb.empty());  // NOLINT(bugprone-use-after-move)
  Text assigned("an owned text that is long enough");
  assigned = std::move(tc);
  EXPECT_EQ(assigned, c);

  ta.clear();
  EXPECT_TRUE(ta.empty());
  EXPECT_EQ(copy, a);
  EXPECT_EQ(moved, b);
  moved += "!";
  EXPECT_EQ(moved, b + "!");
  assigned.assign(std::string_view(assigned).substr(1));  // from its own bytes
  EXPECT_EQ(assigned, c.substr(1));
  Text set_again;
  TextPool other;
  other.Set(b, &set_again);
  other.Set(c, &set_again);  // the first is given up
  EXPECT_EQ(set_again, c);
}

TEST(TextPool, WrittenPlainMarkGoesWithTheBytes) {
  TextPool pool;
  Text t;
  pool.Set(std::string(40, 'p'), &t);
  t.MarkWrittenPlain();
  EXPECT_TRUE(t.written_plain());
  EXPECT_EQ(t, std::string(40, 'p'));
  EXPECT_EQ(t.size(), 40U);
  const Text copy = t;
  EXPECT_TRUE(copy.written_plain());
  Text moved = std::move(t);
  EXPECT_TRUE(moved.written_plain());
  EXPECT_EQ(moved.size(), 40U);
  moved += "x";
  EXPECT_FALSE(moved.written_plain());
  Text set;
  pool.Set(std::string(40, 'q'), &set);
  set.MarkWrittenPlain();
  pool.Set(std::string(50, 'r'), &set);
  EXPECT_FALSE(set.written_plain());
}

// Many chunks' worth of texts, ended on several threads at once while the
// pool still fills: each chunk is freed once, by whichever thread ends its
// last text (the thread sanitizer's build checks the count).
TEST(TextPool, TextsEndOnAnyThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  auto pool = std::make_unique<TextPool>();
  std::vector<std::vector<Text>> batches(kThreads);
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    std::vector<Text>& batch = batches[static_cast<size_t>(i % kThreads)];
    batch.emplace_back();
    pool->Set("item number " + std::to_string(i) + " of the list", &batch.back());
  }
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&batches, t] {
      std::vector<Text> batch = std::move(batches[static_cast<size_t>(t)]);
      for (size_t i = 0; i < batch.size(); ++i) {
        const int n = static_cast<int>(i) * kThreads + t;
        ASSERT_EQ(batch[i], "item number " + std::to_string(n) + " of the list");
      }
    });
  }
  // The pool keeps making texts, in its current chunk, meanwhile.
  Text late;
  pool->Set("made while the others end", &late);
  for (std::thread& thread : threads) thread.join();
  pool.reset();
  EXPECT_EQ(late, "made while the others end");
}

}  // namespace
}  // namespace lorvex
