#include "lorvex/boxed_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lorvex {
namespace {

using Strings = std::vector<std::string>;

// Long enough that a shared or dangling copy shows under the sanitizers.
const std::string kLong(40, 'x');

TEST(BoxedVector, OnePointerWide) {
  EXPECT_LE(sizeof(BoxedVector<std::string>), sizeof(void*));
#if defined(__x86_64__) && !defined(LORVEX_LEAK_CHECKED)
  // The byte left over holds a neighbour, as the item's flag.
  EXPECT_EQ(sizeof(BoxedVector<std::string>), 7U);
  EXPECT_EQ(alignof(BoxedVector<std::string>), 1U);
#endif
}

TEST(BoxedVector, EmptyReadsAsAnEmptyVector) {
  const BoxedVector<std::string> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0U);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.list(), Strings());
  // A vector made for changing and left empty is still empty.
  BoxedVector<std::string> made;
  made.vector();
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(made.list(), Strings());
}

TEST(BoxedVector, CopiesOwnTheirElements) {
  for (const Strings& items : {Strings{}, Strings{"a"}, Strings{kLong, "b", kLong}}) {
    BoxedVector<std::string> a(items);
    BoxedVector<std::string> b(a);
    BoxedVector<std::string> c{"something else"};
    c = a;
    a.push_back("added to the original");
    if (!items.empty()) a[0] = "changed";
    EXPECT_EQ(b.list(), items);
    EXPECT_EQ(c.list(), items);
    if (!items.empty()) {
      EXPECT_NE(&b[0], &c[0]);
    }
  }
}

TEST(BoxedVector, MovesTakeTheElementsAndLeaveTheSourceEmpty) {
  BoxedVector<std::string> a{kLong, "b"};
  const std::string* first = &a[0];
  BoxedVector<std::string> b(std::move(a));
  EXPECT_EQ(&b[0], first);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
  BoxedVector<std::string> c{"c"};
  c = std::move(b);
  EXPECT_EQ(c.list(), (Strings{kLong, "b"}));
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  b.push_back("again");
  EXPECT_EQ(b.list(), Strings{"again"});
}

TEST(BoxedVector, ChangedThroughTheVector) {
  BoxedVector<std::string> v;
  v.push_back("a");
  v.vector().push_back(kLong);
  v[0] = "z";
  EXPECT_EQ(v.size(), 2U);
  EXPECT_EQ(v.list(), (Strings{"z", kLong}));
  Strings seen;
  for (const std::string& s : v) seen.push_back(s);
  EXPECT_EQ(seen, (Strings{"z", kLong}));
  v.clear();
  EXPECT_TRUE(v.empty());
}

// An element of a tree holds the tree's next level, as an item its subtasks.
struct Node {
  std::string name;
  BoxedVector<Node> children;
};

TEST(BoxedVector, AssignedFromWithinItself) {
  Node root{"root", {Node{"child", {Node{kLong, {}}}}}};
  // The right side lives inside the left side's elements.
  root.children = root.children[0].children;
  ASSERT_EQ(root.children.size(), 1U);
  EXPECT_EQ(root.children[0].name, kLong);
  Node other{"other", {Node{"child", {Node{kLong, {}}}}}};
  other.children = std::move(other.children[0].children);
  ASSERT_EQ(other.children.size(), 1U);
  EXPECT_EQ(other.children[0].name, kLong);
}

}  // namespace
}  // namespace lorvex
