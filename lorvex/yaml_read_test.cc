/*
 * Checks the YAML reader from outside: short documents go in, and the tree, error text or series
 * of sink calls that comes out is compared with an expected value. MustParse and ParseError wrap
 * Parse for input that has to succeed or fail, and Dump flattens a tree to a string so that one
 * comparison covers its structure. Streaming tests run ParseStreaming against a sink that logs its
 * calls, then look at the log and at what stayed in the root. Limit tests generate their input and
 * place it just under and just over a bound.
 */
#include "lorvex/yaml_read.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

namespace lorvex::yaml {
namespace {

// A compact rendering of a tree: scalars as their text, sequences in [],
// mappings in {} with "key: value" entries.
std::string Dump(const Node& n) {
  // Recurses once per level, so very deep trees are measured with Depth instead. Tags, lines and
  // quoting do not show in the result and need checks of their own.
  std::string out;
  switch (n.kind) {
    case Kind::kScalar:
      return n.value;
    case Kind::kSequence:
      out = "[";
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i > 0) out += ", ";
        out += Dump(n.children[i]);
      }
      return out + "]";
    case Kind::kMapping:
      out = "{";
      // Keys sit at even indexes with their values right after them, so the loop moves in pairs.
      // With three entries i is 0, 2 and 4.
      for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
        if (i > 0) out += ", ";
        out += Dump(n.children[i]) + ": " + Dump(n.children[i + 1]);
      }
      return out + "}";
  }
  return out;
}

Node MustParse(std::string_view input) {
  Node root;
  // Starts as true so that the check below fails unless Parse clears it. The checks are EXPECT
  // because gtest's fatal ASSERT macros cannot be used in a function that returns a value.
  bool empty = true;
  const Error err = Parse(input, &root, &empty);
  EXPECT_TRUE(err.ok()) << err.text() << "\ninput: " << input;
  EXPECT_FALSE(empty);
  return root;
}

std::string ParseError(std::string_view input) {
  Node root;
  bool empty = false;
  const Error err = Parse(input, &root, &empty);
  EXPECT_FALSE(err.ok()) << "input: " << input;
  // A failed parse must not leave a half-built tree behind, whatever was read before the error.
  EXPECT_TRUE(root.IsNull());
  return err.text();
}

TEST(TagNameTest, Names) {
  EXPECT_STREQ(TagName(Tag::kStr), "str");
  EXPECT_STREQ(TagName(Tag::kInt), "int");
  EXPECT_STREQ(TagName(Tag::kFloat), "float");
  EXPECT_STREQ(TagName(Tag::kBool), "bool");
  EXPECT_STREQ(TagName(Tag::kNull), "null");
  EXPECT_STREQ(TagName(Tag::kTimestamp), "timestamp");
  EXPECT_STREQ(TagName(Tag::kBinary), "binary");
  EXPECT_STREQ(TagName(Tag::kMap), "map");
  EXPECT_STREQ(TagName(Tag::kSeq), "seq");
  EXPECT_STREQ(TagName(Tag::kOther), "");
}

TEST(ParseTest, StructureAndLines) {
  const Node root = MustParse(
      "# a list\n"
      "todo:\n"
      "- buy milk\n"
      "- todo: call\n"
      "  ts: 12\n"
      "done: []\n"
      "x:\n");
  ASSERT_EQ(root.kind, Kind::kMapping);
  EXPECT_EQ(root.tag, Tag::kMap);
  EXPECT_EQ(root.line, 2);
  EXPECT_EQ(Dump(root), "{todo: [buy milk, {todo: call, ts: 12}], done: [], x: }");
  ASSERT_EQ(root.children.size(), 6u);
  const Node& todo = root.children[1];
  EXPECT_EQ(todo.kind, Kind::kSequence);
  EXPECT_EQ(todo.tag, Tag::kSeq);
  EXPECT_EQ(todo.line, 3);
  EXPECT_EQ(todo.children[0].line, 3);
  const Node& item = todo.children[1];
  EXPECT_EQ(item.line, 4);
  EXPECT_EQ(item.children[2].line, 5);
  EXPECT_EQ(item.children[3].tag, Tag::kInt);
  EXPECT_EQ(item.children[3].line, 5);
  EXPECT_EQ(root.children[2].line, 6);
  EXPECT_EQ(root.children[3].line, 6);
  EXPECT_EQ(root.children[4].line, 7);
  // A key without a value gets a null scalar, which keeps keys and values paired.
  EXPECT_TRUE(root.children[5].IsNull());
  EXPECT_TRUE(root.children[5].plain);
}

TEST(ParseTest, QuotedAndBlockScalarsAreStr) {
  const Node root = MustParse(
      "- 123\n"
      "- '123'\n"
      "- \"~\"\n"
      "- |\n"
      "  true\n"
      "- >-\n"
      "  a\n"
      "  b\n"
      "- \"a\\tb\"\n"
      "- 'it''s'\n");
  ASSERT_EQ(root.children.size(), 7u);
  EXPECT_EQ(root.children[0].tag, Tag::kInt);
  EXPECT_TRUE(root.children[0].plain);
  // Only the first item is unquoted. Quoting or block style alone makes the others str, even where
  // the text looks like an int, a null or a bool.
  for (size_t i = 1; i < root.children.size(); ++i) {
    EXPECT_EQ(root.children[i].tag, Tag::kStr) << i;
    EXPECT_FALSE(root.children[i].plain) << i;
  }
  EXPECT_EQ(root.children[1].value, "123");
  EXPECT_EQ(root.children[2].value, "~");
  EXPECT_EQ(root.children[3].value, "true\n");
  // The literal block keeps its line break. The folded one below joins its lines with a space and,
  // because of the minus sign, drops the final break.
  EXPECT_EQ(root.children[4].value, "a b");
  EXPECT_EQ(root.children[5].value, "a\tb");
  EXPECT_EQ(root.children[6].value, "it's");
}

TEST(ParseTest, ExplicitTags) {
  const struct {
    std::string_view input;
    Kind kind;
    Tag tag;
    std::string_view tag_text;
  } kCases[] = {
      {"!!str 12", Kind::kScalar, Tag::kStr, ""},
      {"!!int '12'", Kind::kScalar, Tag::kInt, ""},
      {"!!float 1", Kind::kScalar, Tag::kFloat, ""},
      {"!!bool yes", Kind::kScalar, Tag::kBool, ""},
      {"!!null x", Kind::kScalar, Tag::kNull, ""},
      {"!!timestamp 2022-03-05", Kind::kScalar, Tag::kTimestamp, ""},
      {"!!binary aGk=", Kind::kScalar, Tag::kBinary, ""},
      {"! 12", Kind::kScalar, Tag::kStr, ""},
      {"!!map {}", Kind::kMapping, Tag::kMap, ""},
      {"!!seq []", Kind::kSequence, Tag::kSeq, ""},
      {"! [1]", Kind::kSequence, Tag::kSeq, ""},
      {"!!str [1]", Kind::kSequence, Tag::kStr, ""},
      {"!custom 12", Kind::kScalar, Tag::kOther, "!custom"},
      {"!!weird 12", Kind::kScalar, Tag::kOther, "!!weird"},
      {"!<tag:example.com,2000:x> {}", Kind::kMapping, Tag::kOther, "tag:example.com,2000:x"},
  };
  // Kind and tag are independent: "!!str [1]" stays a sequence although its tag says str. A lone
  // "!" gives the default of the kind, str for 12 and seq for [1]. An explicit tag also beats the
  // quotes, so "!!int '12'" is an int.
  for (const auto& c : kCases) {
    const Node root = MustParse(c.input);
    EXPECT_EQ(root.kind, c.kind) << c.input;
    EXPECT_EQ(root.tag, c.tag) << c.input;
    EXPECT_EQ(root.tag_text, c.tag_text) << c.input;
    EXPECT_FALSE(root.plain) << c.input;
  }
}

TEST(ParseTest, EmptyInputs) {
  for (std::string_view input : {"", "\n\n", "# only a comment\n", "  # c\n\n# d"}) {
    Node root;
    // Both outputs start with the wrong value, so the checks prove that Parse writes them and does
    // not merely leave them alone.
    root.kind = Kind::kMapping;
    bool empty = false;
    ASSERT_TRUE(Parse(input, &root, &empty).ok()) << input;
    EXPECT_TRUE(empty) << input;
    EXPECT_TRUE(root.IsNull()) << input;
  }
  // A document that is present but null is not empty.
  for (std::string_view input : {"---\n", "~\n", "--- # c\n..."}) {
    Node root;
    bool empty = true;
    ASSERT_TRUE(Parse(input, &root, &empty).ok()) << input;
    EXPECT_FALSE(empty) << input;
    EXPECT_TRUE(root.IsNull()) << input;
  }
}

TEST(ParseTest, OnlyTheFirstDocumentIsRead) {
  // The later documents are broken on purpose. Success shows that reading stops at the boundary,
  // before their mistakes are reached.
  EXPECT_EQ(Dump(MustParse("a: 1\n---\nb: [\n")), "{a: 1}");
  EXPECT_EQ(Dump(MustParse("--- [x]\n...\n}}} bad: [\n")), "[x]");
  EXPECT_EQ(Dump(MustParse("- x\n--- *unknown\n")), "[x]");
}

// Text after the first node that begins no document is a mistake in that
// document, not a second one: ignoring it would drop the items silently.
TEST(ParseTest, TextAfterTheRootThatBeginsNoDocumentIsAnError) {
  EXPECT_EQ(ParseError("[]\n- new\n"), "yaml: line 2: did not find expected <document start>");
  EXPECT_EQ(ParseError("{}\n- x\n"), "yaml: line 2: did not find expected <document start>");
}

TEST(ParseTest, AliasesAreCopies) {
  const Node root = MustParse(
      "base: &b {k: v, n: [1, 2]}\n"
      "copy: *b\n"
      "s: &s text\n"
      "t: *s\n");
  EXPECT_EQ(Dump(root), "{base: {k: v, n: [1, 2]}, copy: {k: v, n: [1, 2]}, s: text, t: text}");
  // The copy keeps the anchored node's lines.
  EXPECT_EQ(root.children[3].line, 1);
  EXPECT_EQ(root.children[3].children[3].kind, Kind::kSequence);
}

TEST(ParseTest, RedefinedAnchorWinsFromThenOn) {
  EXPECT_EQ(Dump(MustParse("- &a one\n- *a\n- &a [two]\n- *a\n")), "[one, one, [two], [two]]");
  // A redefinition inside the anchored collection stays in force after it.
  EXPECT_EQ(Dump(MustParse("- &a [&a inner]\n- *a\n")), "[[inner], inner]");
}

TEST(ParseTest, AliasErrors) {
  EXPECT_EQ(ParseError("&a [*a]"), "yaml: anchor 'a' value contains itself");
  // The name already stands for x here, but a new definition counts from where it opens, so the
  // alias inside refers to the unfinished mapping and not to the older scalar.
  EXPECT_EQ(ParseError("- &a x\n- &a {k: *a}\n"), "yaml: anchor 'a' value contains itself");
  EXPECT_EQ(ParseError("a: *x\n"), "yaml: unknown anchor 'x' referenced");
}

TEST(ParseTest, MergeKeys) {
  const struct {
    std::string_view input;
    // Merging removes no duplicates: a key given twice stays in the tree twice, and the later one
    // counts. {b: 9, <<: {a: 1, b: 2}} yields b: 2 and further on b: 9.
    std::string_view dump;
  } kCases[] = {
      {"base: &b {a: 1, b: 2}\nm:\n  <<: *b\n  c: 3\n",
       "{base: {a: 1, b: 2}, m: {a: 1, b: 2, c: 3}}"},
      // Explicit keys come last, so that they win, wherever they stand.
      {"m: {b: 9, <<: {a: 1, b: 2}}", "{m: {a: 1, b: 2, b: 9}}"},
      // Among several sources the earlier one wins: it comes later.
      {"- &x {a: x, b: x}\n- &y {a: y, c: y}\n- {<<: [*x, *y], d: 1}\n",
       "[{a: x, b: x}, {a: y, c: y}, {a: y, c: y, a: x, b: x, d: 1}]"},
      {"{<<: []}", "{}"},
      {"{!!merge x: {a: 1}}", "{a: 1}"},
      // Merged mappings that merge themselves arrive folded.
      {"- &x {a: 1}\n- &y {<<: *x, b: 2}\n- {<<: *y}\n", "[{a: 1}, {a: 1, b: 2}, {a: 1, b: 2}]"},
      // A quoted "<<" is an ordinary key.
      {"{'<<': {a: 1}}", "{<<: {a: 1}}"},
  };
  // For <<: [*x, *y] the sources are laid down last to first, y then x, followed by the mapping's
  // own d, so the last a found is that of x. An empty source list is valid and adds nothing.
  for (const auto& c : kCases) {
    EXPECT_EQ(Dump(MustParse(c.input)), c.dump) << c.input;
  }
}

TEST(ParseTest, MergeErrors) {
  const std::string kMessage = ": map merge requires map or sequence of maps as the value";
  EXPECT_EQ(ParseError("a:\n  <<: 1\n"), "yaml: line 2" + kMessage);
  EXPECT_EQ(ParseError("a:\n  <<:\n"), "yaml: line 2" + kMessage);
  EXPECT_EQ(ParseError("a:\n  <<:\n  - {x: 1}\n  - [y]\n"), "yaml: line 4" + kMessage);
}

TEST(ParseTest, SyntaxErrors) {
  const struct {
    std::string_view input;
    std::string_view error;
  } kCases[] = {
      {"a: [", "yaml: line 1: did not find expected node content"},
      {"a: [\n", "yaml: line 1: did not find expected node content"},
      {"key: value\n  bad: indent\n",
       "yaml: line 2: mapping values are not allowed in this context"},
      {"a:\n  - b\n c: d\n", "yaml: line 3: did not find expected key"},
      {"x: 1\na: \"open\n", "yaml: line 2: found unexpected end of stream"},
      {"{a: 1", "yaml: line 1: did not find expected ',' or '}'"},
      {"- a\n\t- b\n", "yaml: line 2: found a tab character that violates indentation"},
      {"a: 1\nb: 2\n]\n", "yaml: line 3: did not find expected key"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseError(c.input), c.error) << c.input;
  }
}

// Runs `fn` on a thread with a small stack, where recursion once per level of
// a tree 10,000 levels deep would overflow.
bool RunOnSmallStack(const std::function<void()>& fn) {
  // Uses pthreads directly because std::thread offers no way to set the stack size. With 256 KiB,
  // 10,000 nested calls would have about 26 bytes each, less than a stack frame needs.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{256} * 1024);
  pthread_t thread;
  // The heap copy belongs to the new thread, which deletes it after the call. If the thread does
  // not start, the failure branch below has to delete it instead.
  auto* task = new std::function<void()>(fn);
  auto run = [](void* arg) -> void* {
    auto* f = static_cast<std::function<void()>*>(arg);
    (*f)();
    delete f;
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, task) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    delete task;
    return false;
  }
  // Waiting here keeps the caller's variables alive while fn, which may hold references to them,
  // still runs.
  return pthread_join(thread, nullptr) == 0;
}

int Depth(const Node& root) {
  // Follows first children only, in a loop, so it suits trees that nest along one path and uses no
  // stack for depth. The root counts as 1 and a scalar at the bottom counts too: [[x]] gives 3,
  // although the reader's limit counts just the two collections.
  int depth = 1;
  for (const Node* n = &root; !n->children.empty(); n = &n->children[0]) ++depth;
  return depth;
}

TEST(ParseTest, DepthLimit) {
  const std::string kError = "yaml: exceeded max depth of 10000";
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The brackets are left open, so the depth error has to come before libyaml reaches the end of
  // the input and complains about the missing closers.
  EXPECT_EQ(ParseError(repeat("[", 100000)), kError);
  EXPECT_EQ(ParseError(repeat("{a: ", 100000)), kError);
  EXPECT_EQ(ParseError(repeat("- ", 100000) + "x\n"), kError);
  EXPECT_EQ(ParseError(repeat("[", 10001) + repeat("]", 10001)), kError);

  // The limit itself is fine, in flow and in block style.
  const Node flow = MustParse(repeat("[", 10000) + repeat("]", 10000));
  EXPECT_EQ(Depth(flow), 10000);
  EXPECT_EQ(Depth(MustParse(repeat("- ", 9000) + "x\n")), 9001);
}

TEST(NodeTest, DeepTreesParseCopyAndDestroyWithoutRecursion) {
  int parsed_depth = 0;
  int copy_depth = 0;
  int assigned_depth = 0;
  ASSERT_TRUE(RunOnSmallStack([&] {
    std::string input;
    for (int i = 0; i < 9000; ++i) input += "- ";
    input += "x\n";
    Node parsed;
    bool empty = false;
    if (Parse(input, &parsed, &empty).ok()) parsed_depth = Depth(parsed);

    Node root;
    // Built from the top down: n moves on to the new child, and since a parent gets no second
    // child the pointer stays valid. 9,999 steps plus the root make 10,000 levels.
    Node* n = &root;
    for (int i = 1; i < 10000; ++i) {
      n->kind = Kind::kSequence;
      n = &n->children.emplace_back();
    }
    const Node copy = root;
    copy_depth = Depth(copy);
    // The trees die at the end of the lambda, still on the small stack, so destruction is tested
    // along with copying and assignment.
    Node assigned;
    assigned = copy;
    assigned_depth = Depth(assigned);
  }));
  EXPECT_EQ(parsed_depth, 9001);
  EXPECT_EQ(copy_depth, 10000);
  EXPECT_EQ(assigned_depth, 10000);
}

TEST(NodeTest, CopyKeepsEveryField) {
  Node root = MustParse("a: !x [1, 'b']");
  const Node copy = root;
  root = Node();
  EXPECT_EQ(Dump(copy), "{a: [1, b]}");
  const Node& seq = copy.children[1];
  EXPECT_EQ(seq.tag, Tag::kOther);
  EXPECT_EQ(seq.tag_text, "!x");
  EXPECT_EQ(seq.children[0].tag, Tag::kInt);
  EXPECT_TRUE(seq.children[0].plain);
  EXPECT_EQ(seq.children[1].tag, Tag::kStr);
  EXPECT_FALSE(seq.children[1].plain);
  EXPECT_EQ(seq.line, 1);
  // Assigning a part of a tree to the tree itself is safe.
  Node tree = MustParse("{k: [x, {y: z}]}");
  // The source is owned by the tree it replaces: children[1] is the list and its children[1] is
  // {y: z}. Assignment has to secure it before letting go of the old children.
  tree = tree.children[1].children[1];
  EXPECT_EQ(Dump(tree), "{y: z}");
}

TEST(ParseTest, AliasBombFails) {
  // The list a holds 9 scalars and each later list nine copies of the one before, so i would
  // expand to 9^9, or 387,420,489 scalars, from a few hundred bytes.
  const std::string bomb =
      "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n"
      "b: &b [*a,*a,*a,*a,*a,*a,*a,*a,*a]\n"
      "c: &c [*b,*b,*b,*b,*b,*b,*b,*b,*b]\n"
      "d: &d [*c,*c,*c,*c,*c,*c,*c,*c,*c]\n"
      "e: &e [*d,*d,*d,*d,*d,*d,*d,*d,*d]\n"
      "f: &f [*e,*e,*e,*e,*e,*e,*e,*e,*e]\n"
      "g: &g [*f,*f,*f,*f,*f,*f,*f,*f,*f]\n"
      "h: &h [*g,*g,*g,*g,*g,*g,*g,*g,*g]\n"
      "i: &i [*h,*h,*h,*h,*h,*h,*h,*h,*h]\n";
  EXPECT_EQ(ParseError(bomb), "yaml: document contains excessive aliasing");
}

TEST(ParseTest, ManyAliasesAndAnchors) {
  std::string input = "defaults: &d {tags: home, details: shared, schedule: 72h}\ntodo:\n";
  // Many small copies must stay within the budget: the merged mapping has seven nodes, itself and
  // three entries, and is copied 10,000 times.
  for (int i = 0; i < 10000; ++i) {
    input += "- <<: *d\n  todo: item" + std::to_string(i) + "\n";
  }
  const Node root = MustParse(input);
  const Node& todo = root.children[3];
  ASSERT_EQ(todo.children.size(), 10000u);
  EXPECT_EQ(Dump(todo.children[9999]),
            "{tags: home, details: shared, schedule: 72h, todo: item9999}");

  std::string anchors = "[";
  for (int i = 0; i < 50000; ++i)
    anchors += "&a" + std::to_string(i) + " v" + std::to_string(i) + ", ";
  for (int i = 0; i < 50000; i += 7) anchors += "*a" + std::to_string(i) + ", ";
  anchors += "end]";
  const Node many = MustParse(anchors);
  // The aliases take every seventh anchor from 0 to 49,994, which makes 7,143, and "end" adds one.
  // Index 50,000 is the copy of v0, and 50,001 that of v7.
  ASSERT_EQ(many.children.size(), 50000u + 7143u + 1u);
  EXPECT_EQ(many.children[50001].value, "v7");
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Aliases of large texts copy bytes, few nodes: the budget counts both. Its
// floor is 32 MiB of copied text; the anchor's own snapshot counts as a copy.
TEST(ParseTest, AliasesAndTagHandlesThatCopyTooManyBytesFail) {
  const std::string kError = "yaml: document contains excessive aliasing";
  const std::string big = "big: &b " + std::string(1 << 20, 'x') + "\ntodo:\n";
  auto aliases = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "- {todo: t, details: *b}\n";
    return out;
  };
  // At 1 MiB a copy, 31 aliases and the snapshot come to 32 MiB, which is still allowed. One more
  // alias goes beyond it.
  EXPECT_EQ(MustParse(big + aliases(31)).children[3].children.size(), 31u);
  EXPECT_EQ(ParseError(big + aliases(32)), kError);
  // Keys, mappings and tags count too.
  const std::string map = "m: &m {? " + std::string(1 << 20, 'k') + " : v}\nl:\n";
  EXPECT_EQ(ParseError(map + Repeat("- *m\n", 32)), kError);
  const std::string tag = "t: &t !" + std::string(1 << 20, 'g') + " v\nl:\n";
  EXPECT_EQ(ParseError(tag + Repeat("- *t\n", 32)), kError);
  // A tag handle copies its prefix into every tag that uses it.
  const std::string prefix = "%TAG !e! tag:" + std::string(1 << 20, 'p') + ":\n---\n";
  // The prefix is written once but becomes part of the tag of every item that uses !e!. 32 uses
  // pass and 33 fail, on scalars and on sequences alike.
  EXPECT_EQ(MustParse(prefix + "[" + Repeat("!e!x a, ", 32) + "]").children.size(), 32u);
  EXPECT_EQ(ParseError(prefix + "[" + Repeat("!e!x a, ", 33) + "]"),
            "yaml: document contains excessive tag expansion");
  EXPECT_EQ(ParseError(prefix + "[" + Repeat("!e!x [a], ", 33) + "]"),
            "yaml: document contains excessive tag expansion");
  // Standard tags cost nothing, however many.
  EXPECT_EQ(MustParse("[" + Repeat("!!str a, ", 100000) + "]").children.size(), 100000u);
  // Nested copies of a 4 KiB text: 9^5 copies of it are far fewer nodes than
  // the node budget allows, but 240 MB of text.
  std::string nested = "a: &a " + std::string(4096, 'x') + "\n";
  for (const char* level : {"b", "c", "d", "e", "f"}) {
    const char prev = static_cast<char>(level[0] - 1);
    nested += std::string(level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) nested += std::string(i > 0 ? ", *" : "*") + prev;
    nested += "]\n";
  }
  EXPECT_EQ(ParseError(nested), kError);
  // A larger input may copy as many bytes as it holds.
  const std::string padding = "pad: " + std::string(34 << 20, 'p') + "\n";
  // The padding lifts the budget to the input's own size, about 35 MiB. 32 aliases and the
  // snapshot need 33 MiB and pass, while 40 and the snapshot need 41.
  EXPECT_EQ(MustParse(padding + big + aliases(32)).children[5].children.size(), 32u);
  EXPECT_EQ(ParseError(padding + big + aliases(40)), kError);
}

// Depth counts on the document as its aliases expand it: a copy nests its
// collections below the alias.
TEST(ParseTest, DepthCountsTheCollectionsAliasesCopy) {
  const std::string kError = "yaml: exceeded max depth of 10000";
  // The anchored sequence is 5,000 levels high; the mapping around it all is
  // the first level.
  const std::string anchor = "a: &a " + Repeat("[", 5000) + Repeat("]", 5000) + "\n";
  auto around = [&](size_t levels) {
    return anchor + "b: " + Repeat("[", levels) + "*a" + Repeat("]", levels) + "\n";
  };
  // One level for the mapping, 4,999 brackets and 5,000 copied levels make exactly 10,000. Depth
  // starts at the value of b, below the mapping, and so gives 9,999.
  const Node at_limit = MustParse(around(4999));
  EXPECT_EQ(Depth(at_limit.children[3]), 9999);
  EXPECT_EQ(ParseError(around(5000)), kError);
  // An alias of a scalar adds no level.
  EXPECT_EQ(Depth(MustParse("s: &s x\nb: " + Repeat("[", 9999) + "*s" + Repeat("]", 9999) + "\n")
                      .children[3]),
            10000);
  // Anchors that copy anchors: each one's height includes what it copies.
  std::string chained = "a0: &a0 " + Repeat("[", 3000) + Repeat("]", 3000) + "\n";
  // Heights grow by 3,000 a step: a0 has 3,000 levels, a1 6,000, a2 9,000 and a3 12,000. The
  // brackets written out for one anchor stay at 3,000, so only the added heights reveal the
  // excess.
  for (int i = 1; i < 4; ++i) {
    chained += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " " + Repeat("[", 3000) +
               "*a" + std::to_string(i - 1) + Repeat("]", 3000) + "\n";
  }
  EXPECT_EQ(ParseError(chained), kError);
  EXPECT_EQ(Depth(MustParse(chained.substr(0, chained.rfind("a3:"))).children[5]), 9000);
  // A merge key's mapping counts where it stands.
  EXPECT_EQ(ParseError("m: &m {k: " + Repeat("[", 9998) + Repeat("]", 9998) + "}\nx: [{<<: *m}]\n"),
            kError);
}

TEST(ParseTest, HostileBytesGiveErrorsOrTrees) {
  EXPECT_EQ(ParseError("a: \xff\n"), "yaml: line 1: invalid leading UTF-8 octet");
  EXPECT_EQ(ParseError("a: b\nc: \xc3"), "yaml: line 2: incomplete UTF-8 octet sequence");
  EXPECT_EQ(ParseError(std::string("a: b\0c\n", 7)),
            "yaml: line 1: control characters are not allowed");
  // The byte order mark is a literal of its own because a hex escape runs on through following hex
  // digits and would swallow the "a".
  EXPECT_EQ(Dump(MustParse("\xef\xbb\xbf"
                           "a: b\r\nc: d\r\n")),
            "{a: b, c: d}");
  EXPECT_EQ(MustParse("a:\r\n\r\n  b\r\n").children[1].value, "b");
  EXPECT_EQ(Dump(MustParse("a:\tb\n")), "{a: b}");
  // Fragments of all kinds must never crash.
  for (std::string_view input : {"&", "*", "!", "!<", "? ", ": ", "- &a", "[&a]", "{? }",
                                 "%YAML 9\n", "%TAG ! x\n--- !y z", "'", "|\n\xff", "--- |0\n x"}) {
    Node root;
    bool empty = false;
    Parse(input, &root, &empty).Ignore();
  }
}

// Records what a streaming reading hands over, in Dump form.
class RecordingSink final : public StreamSink {
 public:
  explicit RecordingSink(bool stream_lists) : stream_lists_(stream_lists) {}

  // Gives the same answer for every key, so one run takes its lists item by item and another keeps
  // them whole.
  bool StreamList(const Node& key) override {
    log.push_back("list " + Dump(key));
    return stream_lists_;
  }
  // Rendered at once, since the reader drops the part after the call and a kept reference would
  // dangle.
  void Item(Node& item) override { log.push_back("item " + Dump(item)); }
  void Entry(Node& key, Node& value, bool streamed) override {
    log.push_back("entry " + Dump(key) + (streamed ? " streamed " : ": ") + Dump(value));
  }
  // Logs the call without clearing what came before, as the test looks at both sides of the
  // restart. A sink that gathers data has to drop it at this point.
  void Restart() override { log.emplace_back("restart"); }

  std::vector<std::string> log;

 private:
  bool stream_lists_;
};

struct Streamed {
  std::vector<std::string> log;
  std::string rest;  // Dump of what the tree kept
};

Streamed MustStream(std::string_view input, Stream shape, bool stream_lists = true) {
  RecordingSink sink(stream_lists);
  Node rest;
  bool empty = true;
  const Error err = ParseStreaming(input, shape, sink, &rest, &empty);
  EXPECT_TRUE(err.ok()) << err.text() << "\ninput: " << input;
  EXPECT_FALSE(empty);
  return {sink.log, Dump(rest)};
}

using Log = std::vector<std::string>;

TEST(ParseStreamingTest, HandsOverEntriesAndItemsInDocumentOrder) {
  const Streamed s =
      MustStream("todo: [a, {todo: b, tags: t}]\nnotes: x\ndone:\n- c\n", Stream::kMappingEntries);
  // The expected log stands in parentheses because the preprocessor would take the commas inside
  // its braces for macro arguments. A streamed entry follows its items and carries an empty list.
  EXPECT_EQ(s.log, (Log{"list todo", "item a", "item {todo: b, tags: t}", "entry todo streamed []",
                        "entry notes: x", "list done", "item c", "entry done streamed []"}));
  EXPECT_EQ(s.rest, "{}");
  // A sequence the sink wants whole arrives as the entry's value.
  EXPECT_EQ(MustStream("todo: [a, b]\n", Stream::kMappingEntries, false).log,
            (Log{"list todo", "entry todo: [a, b]"}));
}

TEST(ParseStreamingTest, AnchorsAliasesAndMergesInsideItemsStillWork) {
  const Streamed s = MustStream(
      "todo:\n- &i {todo: x, n: [1]}\n- *i\ndone: [*i]\n"
      "scheduled: &l [s]\nagain: *l\n"
      "defaults: &d {tags: home}\nmore:\n- {<<: *d, todo: y}\n",
      Stream::kMappingEntries);
  // The item anchored as i has been handed over by the time *i is read, yet both aliases get full
  // copies. No "list" line appears for scheduled or again: the sink is not asked about an anchored
  // list or an alias.
  EXPECT_EQ(s.log, (Log{"list todo", "item {todo: x, n: [1]}", "item {todo: x, n: [1]}",
                        "entry todo streamed []", "list done", "item {todo: x, n: [1]}",
                        "entry done streamed []",
                        // An anchored list stays whole, as a later alias copies it.
                        "entry scheduled: [s]", "entry again: [s]", "entry defaults: {tags: home}",
                        "list more", "item {tags: home, todo: y}", "entry more streamed []"}));
}

TEST(ParseStreamingTest, MergeKeyOfTheDocumentRestartsWithTheFoldedEntries) {
  const Streamed s =
      MustStream("todo: [a]\n<<: {done: [m], todo: [n]}\nx: y\n", Stream::kMappingEntries);
  EXPECT_EQ(s.log, (Log{"list todo", "item a", "entry todo streamed []", "restart",
                        "entry done: [m]", "entry todo: [n]", "entry todo: [a]", "entry x: y"}));
  EXPECT_EQ(s.rest, "{}");
}

TEST(ParseStreamingTest, SequenceItems) {
  Streamed s = MustStream("- a\n- &x {todo: b}\n- *x\n", Stream::kSequenceItems);
  EXPECT_EQ(s.log, (Log{"item a", "item {todo: b}", "item {todo: b}"}));
  EXPECT_EQ(s.rest, "[]");
  // An anchor on the root itself does not stop the streaming, unlike one on a list inside a
  // mapping.
  s = MustStream("&r [a, [b]]\n", Stream::kSequenceItems);
  EXPECT_EQ(s.log, (Log{"item a", "item [b]"}));
  EXPECT_EQ(s.rest, "[]");
}

TEST(ParseStreamingTest, DocumentsOfAnotherShapeStayWhole) {
  EXPECT_EQ(MustStream("todo: [a]\n", Stream::kSequenceItems).rest, "{todo: [a]}");
  EXPECT_EQ(MustStream("- a\n- b\n", Stream::kMappingEntries).rest, "[a, b]");
  for (Stream shape : {Stream::kSequenceItems, Stream::kMappingEntries}) {
    const Streamed s = MustStream("text\n", shape);
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(s.rest, "text");
  }
}

TEST(ParseStreamingTest, ResultsAndErrorsAreThoseOfParse) {
  // The loop includes kMaxDepth and so writes 10,001 dashes, one level too many.
  std::string deep;
  for (int i = 0; i <= kMaxDepth; ++i) deep += "- ";
  deep += "x\n";
  for (const std::string& input : std::vector<std::string>{
           "", "# only a comment\n", "~\n", "todo: [a]\n]\n", "todo: [a, *nope]\n",
           "&r {todo: [a, *r]}\n", "todo: [a]\n<<: 5\n", "todo: [a]\n<<: {x: 1}\n]\n",
           "todo: [a]\n---\nb: [\n", "[]\n- x\n", "{}\n- x\n", "- a\n- [\n",
           "todo: [&a x]\ndone: [*a]\n", "todo: [a]\ndone: [b, \"open\n", deep}) {
    Node whole;
    bool whole_empty = false;
    const Error expected = Parse(input, &whole, &whole_empty);
    for (Stream shape : {Stream::kSequenceItems, Stream::kMappingEntries}) {
      RecordingSink sink(true);
      Node rest;
      bool empty = false;
      const Error err = ParseStreaming(input, shape, sink, &rest, &empty);
      EXPECT_EQ(err.text(), expected.text()) << input;
      EXPECT_EQ(empty, whole_empty) << input;
      if (!err.ok()) {
        EXPECT_TRUE(rest.IsNull()) << input;
      }
    }
  }
}

// A document read as standing some levels down has that many fewer.
TEST(ParseStreamingTest, OuterDepthCountsTowardTheLimit) {
  auto stream = [](const std::string& input, int outer_depth) {
    RecordingSink sink(true);
    Node rest;
    bool empty = false;
    return ParseStreaming(input, Stream::kSequenceItems, sink, &rest, &empty, outer_depth).text();
  };
  const std::string at_limit = Repeat("[", 10000) + Repeat("]", 10000);
  const std::string below = Repeat("[", 9999) + Repeat("]", 9999);
  // outer_depth adds to the document's own levels: 10,000 fit alone but make 10,001 with one
  // above, while 9,999 and one just fit.
  EXPECT_EQ(stream(at_limit, 0), "");
  EXPECT_EQ(stream(at_limit, 1), "yaml: exceeded max depth of 10000");
  EXPECT_EQ(stream(below, 1), "");
  const std::string alias = "[&a " + Repeat("[", 5000) + Repeat("]", 5000) + ", " +
                            Repeat("[", 4999) + "*a" + Repeat("]", 4999) + "]";
  // Copied levels enter the same sum: the outer list, 4,999 brackets and the 5,000 levels of the
  // copy make 10,000, which leaves no room for an outer level.
  EXPECT_EQ(stream(alias, 0), "");
  EXPECT_EQ(stream(alias, 1), "yaml: exceeded max depth of 10000");
}

}  // namespace
}  // namespace lorvex::yaml
