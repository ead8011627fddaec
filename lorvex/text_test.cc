#include "lorvex/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    a = "changed after the copies were made";
    EXPECT_EQ(b, s) << s;
    EXPECT_EQ(c, s) << s;
    if (!s.empty()) {
      EXPECT_NE(b.data(), c.data()) << s;
    }
  }
}

TEST(Text, MovesTakeTheBytesAndLeaveTheSourceEmpty) {
  for (const std::string& s : kSamples) {
    Text a(s);
    Text b(std::move(a));
    EXPECT_EQ(b, s) << s;
    EXPECT_TRUE(a.empty()) << s;  // NOLINT(bugprone-use-after-move)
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
    t = std::move(alias);
    EXPECT_EQ(t, s) << s;
    if (s.size() > 1) {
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
    self += self;
    EXPECT_EQ(self, a + a) << a;
  }
}

TEST(Text, Clear) {
  for (const std::string& s : kSamples) {
    Text t(s);
    t.clear();
    EXPECT_TRUE(t.empty()) << s;
    EXPECT_EQ(t, "") << s;
  }
}

TEST(Text, ComparesAsItsBytes) {
  const Text ab("ab");
  EXPECT_TRUE(ab == "ab");
  EXPECT_TRUE("ab" == ab);
  EXPECT_TRUE(ab == "ab"sv);
  EXPECT_TRUE(ab == std::string("ab"));
  EXPECT_TRUE(ab != "abc");
  EXPECT_TRUE(ab == Text("ab"));
  EXPECT_TRUE(ab < Text("b"));
  EXPECT_TRUE(Text("") < ab);
  // A NUL is a byte like any other, not an end.
  EXPECT_FALSE(Text(std::string("ab\0", 3)) == ab);
  EXPECT_TRUE(Text(std::string("ab\0", 3)) > ab);
  // Long texts compare by their bytes, not by where they live.
  EXPECT_EQ(Text(std::string(40, 'q')), Text(std::string(40, 'q')));
  EXPECT_LT(Text(std::string(40, 'q')), Text(std::string(41, 'q')));
}

TEST(Text, Find) {
  const Text t("schedule: 0 9 * * 1-5, a text longer than fifteen");
  EXPECT_EQ(t.find(" "), 9U);
  EXPECT_EQ(t.find("* *"), 14U);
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

}  // namespace
}  // namespace lorvex
