#include "lorvex/item_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lorvex/own_layout_read.h"
#include "lorvex/root.h"

namespace lorvex {
namespace {

const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

// What the direct reading made of a list document, written out; "(tree)"
// when it gave up.
std::string Direct(std::string_view bytes) {
  Root r;
  if (!DecodeListDocumentEvents(bytes, {&r.todo, &r.scheduled, &r.done}, 0)) return "(tree)";
  return r.MarshalYAML();
}

std::string DirectList(std::string_view bytes) {
  std::vector<Todo> list;
  if (!DecodeItemListEvents(bytes, &list)) return "(tree)";
  return WriteTodoList(list);
}

// Both readings of a list document agree: the same error text, or the same
// document and the same keys that name no field; and where the direct
// reading takes the document, the tree reading takes it too and gives the
// same one.
void ExpectSameDocument(std::string_view bytes, const std::string& label) {
  Root direct, tree, both;
  IgnoredKeys direct_keys, tree_keys, both_keys;
  const bool decoded = DecodeListDocumentEvents(
      bytes, {&direct.todo, &direct.scheduled, &direct.done}, 0, &direct_keys);
  const Error tree_err = ParseRootByTree(bytes, &tree, &tree_keys);
  const Error err = ParseRoot(bytes, &both, &both_keys);
  EXPECT_EQ(err.text(), tree_err.text()) << label;
  if (err.ok() && tree_err.ok()) {
    EXPECT_TRUE(both.Equals(tree)) << label;
    EXPECT_EQ(both_keys, tree_keys) << label;
  }
  if (decoded) {
    ASSERT_TRUE(tree_err.ok()) << label << ": " << tree_err.text();
    EXPECT_TRUE(direct.Equals(tree)) << label;
    EXPECT_EQ(MarshalAlt(direct), MarshalAlt(tree)) << label;
    EXPECT_EQ(direct_keys, tree_keys) << label;
  }
}

void ExpectSameList(std::string_view bytes, const std::string& label) {
  std::vector<Todo> direct, tree, both;
  IgnoredKeys direct_keys, tree_keys, both_keys;
  const bool decoded = DecodeItemListEvents(bytes, &direct, &direct_keys);
  const Error tree_err = ReadTodoListByTree(bytes, &tree, &tree_keys);
  const Error err = ReadTodoList(bytes, &both, &both_keys);
  EXPECT_EQ(err.text(), tree_err.text()) << label;
  if (err.ok() && tree_err.ok()) {
    EXPECT_TRUE(equalTodoSlices(both, tree)) << label;
    EXPECT_EQ(both_keys, tree_keys) << label;
  }
  if (decoded) {
    ASSERT_TRUE(tree_err.ok()) << label << ": " << tree_err.text();
    EXPECT_TRUE(equalTodoSlices(direct, tree)) << label;
    EXPECT_EQ(direct_keys, tree_keys) << label;
  }
}

// Gives bytes back as the kernel does, leaving zeros, which libyaml
// refuses: a byte read after its release shows.
size_t scribbled = 0;
void Scribble(char* data, size_t size) {
  std::memset(data, 0, size);
  scribbled += size;
}

// The reading that gives its bytes back as it goes agrees with the one
// that keeps them, handing the parser the same blocks: the same document
// and keys, and it asks for the bytes again exactly when the document needs
// the tree reading or the scan of the own layout gave bytes back before it
// turned the document away. With the blocks the parser asks for (0), the reading
// that keeps them is today's, and so is the answer: the same error text, or
// the same document and keys. Blocks of a few bytes put the releases inside
// small documents, each given back as soon as the parser has taken it in.
// (They change where libyaml meets bytes it cannot decode beyond an
// explicit end of the document, which is why they are compared with the
// same blocks.)
void ExpectSameWhenReleased(std::string_view bytes, const std::string& label) {
  Root whole;
  IgnoredKeys whole_keys;
  const Error whole_err = ParseRoot(bytes, &whole, &whole_keys);
  for (const size_t block : {size_t{0}, size_t{1}, size_t{7}}) {
    const std::string in = label + ", blocks of " + std::to_string(block);
    std::string copy(bytes);
    ReleasableBytes unreleased{copy.data(), copy.size(), {nullptr, 1, 1, block}};
    Root kept;
    IgnoredKeys kept_keys;
    const bool decoded = DecodeListDocumentEvents(
        &unreleased, {&kept.todo, &kept.scheduled, &kept.done}, 0, &kept_keys);
    EXPECT_FALSE(unreleased.released) << in;
    Root root;
    IgnoredKeys keys;
    bool needs_bytes = false;
    const Error err = ParseRootReleasing(std::string(bytes), {&Scribble, 1, 1, block}, 0, &root,
                                         &keys, &needs_bytes);
    // The scan of the own layout goes first and gives back bytes too: once
    // it has, a document it turns away needs them again.
    std::string scan_copy(bytes);
    ReleasableBytes scan_bytes{scan_copy.data(), scan_copy.size(), {&Scribble, 1, 1, block}};
    Root scanned_root;
    const bool scanned = ReadOwnLayout(
        &scan_bytes, {&scanned_root.todo, &scanned_root.scheduled, &scanned_root.done}, 0);
    EXPECT_EQ(needs_bytes, !scanned && (scan_bytes.released || !decoded) && !bytes.empty()) << in;
    if (needs_bytes) {
      EXPECT_TRUE(err.ok()) << in;
      EXPECT_TRUE(root.Equals(Root())) << in;
      EXPECT_TRUE(keys.empty()) << in;
      continue;
    }
    if (decoded) {
      EXPECT_TRUE(err.ok()) << in;
      EXPECT_EQ(MarshalAlt(root), MarshalAlt(kept)) << in;
      EXPECT_EQ(keys, kept_keys) << in;
    }
    if (block == 0) {
      EXPECT_EQ(err.text(), whole_err.text()) << in;
      EXPECT_TRUE(root.Equals(whole)) << in;
      EXPECT_EQ(MarshalAlt(root), MarshalAlt(whole)) << in;
      EXPECT_EQ(keys, whole_keys) << in;
    }
  }
}

struct Case {
  const char* yaml;
  const char* direct;  // the document as written, or "(tree)"
};

TEST(ItemEvents, ListDocuments) {
  ASSERT_TRUE(kUtc);
  const Case cases[] = {
      // The written form, read directly.
      {"todo:\n- a\n- todo: b\n  details: |-\n    two\n    lines\n  tags: x,y\nscheduled:\n"
       "- todo: c\n  schedule: 72h\n  ts: Thu Jan  1 00:00:10 UTC 1970\ndone: []\n",
       "todo:\n- a\n- todo: b\n  details: |-\n    two\n    lines\n  tags: x,y\nscheduled:\n"
       "- todo: c\n  schedule: 72h\n  ts: Thu Jan  1 00:00:10 UTC 1970\ndone: []\n"},
      {"todo:\n- todo: p\n  subtasks:\n  - s1\n  - todo: s2\n    subtasks: [s3]\n",
       "todo:\n- todo: p\n  subtasks:\n  - s1\n  - todo: s2\n    subtasks:\n    - s3\n"
       "scheduled: []\ndone: []\n"},
      // Empty documents, null lists and fields, and nulls of every spelling.
      {"", "todo: []\nscheduled: []\ndone: []\n"},
      {"# only a comment\n", "todo: []\nscheduled: []\ndone: []\n"},
      {"~\n", "todo: []\nscheduled: []\ndone: []\n"},
      {"---\n", "todo: []\nscheduled: []\ndone: []\n"},
      {"todo:\nscheduled: ~\ndone: null\n", "todo: []\nscheduled: []\ndone: []\n"},
      {"todo:\n- ~\n- todo: a\n  details: Null\n  tags:\n  subtasks: NULL\n  ts: ~\n",
       "todo:\n- \"\"\n- a\nscheduled: []\ndone: []\n"},
      // Only the spellings of null are null.
      {"todo:\n- nULL\n- Nulls\n- ~~\n", "todo:\n- nULL\n- Nulls\n- ~~\nscheduled: []\ndone: []\n"},
      // Quoted nulls and numbers are texts; numbers as timestamps.
      {"todo:\n- \"~\"\n- 'null'\n- 12\ndone:\n- todo: d\n  ts: 0x10\n- todo: e\n  ts: 7.9\n",
       "todo:\n- \"~\"\n- \"null\"\n- \"12\"\nscheduled: []\ndone:\n- todo: d\n"
       "  ts: Thu Jan  1 00:00:16 UTC 1970\n- todo: e\n  ts: Thu Jan  1 00:00:07 UTC 1970\n"},
      // Keys that name nothing are walked over, whatever their values; the
      // later of repeated keys and lists wins.
      {"notes: {a: [1, {b: c}], d: e}\ntodo:\n- todo: a\n  extra: [x, {y: z}]\n  todo: b\n"
       "Todo: [ignored]\ntodo: [c]\n",
       "todo:\n- c\nscheduled: []\ndone: []\n"},
      {"todo: [a, {todo: b, schedule: '0 9 * * 1'}]\n",
       "todo:\n- a\n- todo: b\n  schedule: 0 9 * * 1\nscheduled: []\ndone: []\n"},
      // Whatever follows an explicit end is not read; after an implicit end
      // only another document may follow.
      {"todo: [a]\n...\n}{ not yaml\n", "todo:\n- a\nscheduled: []\ndone: []\n"},
      {"todo: [a]\n---\ntodo: [b]\n", "todo:\n- a\nscheduled: []\ndone: []\n"},
      {"todo: []\n- item\n", "(tree)"},
      // Bytes that do not decode are refused as far as the parser reads
      // ahead, an explicit end notwithstanding.
      {"todo: [first]\n...\ntod\x92\n", "(tree)"},
      // Left to the tree: anchors, aliases, merge keys, tags.
      {"todo:\n- &a x\n- *a\n", "(tree)"},
      {"todo: &l [a]\n", "(tree)"},
      {"<<: {todo: [a]}\n", "(tree)"},
      {"todo:\n- {<<: {todo: a}}\n", "(tree)"},
      {"notes: {<<: 1}\ntodo: [a]\n", "(tree)"},
      {"todo:\n- !!binary aGk=\n", "(tree)"},
      {"todo:\n- !!str 12\n", "(tree)"},
      {"!!map {todo: [a]}\n", "(tree)"},
      // Left to the tree: type errors, timestamps that fail, bad input.
      {"- a\n", "(tree)"},
      {"hello\n", "(tree)"},
      {"todo: a\n", "(tree)"},
      {"todo: {a: b}\n", "(tree)"},
      {"todo:\n- [a]\n", "(tree)"},
      {"todo:\n- todo: [a]\n", "(tree)"},
      {"todo:\n- todo: a\n  subtasks: b\n", "(tree)"},
      {"todo:\n- todo: a\n  ts: yesterday\n", "(tree)"},
      {"todo:\n- todo: a\n  ts: [1]\n", "(tree)"},
      {"[a]: b\n", "(tree)"},
      {"todo:\n- {[a]: b}\n", "(tree)"},
      {"todo: [a\n", "(tree)"},
      {"todo:\n- \"a\n", "(tree)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Direct(c.yaml), c.direct) << c.yaml;
    ExpectSameDocument(c.yaml, c.yaml);
    ExpectSameWhenReleased(c.yaml, c.yaml);
  }
}

TEST(ItemEvents, ItemLists) {
  ASSERT_TRUE(kUtc);
  const Case cases[] = {
      {"- a\n- todo: b\n  tags: t\n", "- a\n- todo: b\n  tags: t\n"},
      {"", "[]\n"},
      {"~\n", "[]\n"},
      {"[]\n", "[]\n"},
      {"- a\n...\n[", "- a\n"},
      {"todo: [a]\n", "(tree)"},
      {"a\n", "(tree)"},
      {"- &x a\n- *x\n", "(tree)"},
      {"- a\n- [b\n", "(tree)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectList(c.yaml), c.direct) << c.yaml;
    ExpectSameList(c.yaml, c.yaml);
  }
}

// The keys that name no field, with their lines, at the top level and in
// items and subtasks; not those inside values that are walked over.
TEST(ItemEvents, IgnoredKeys) {
  ASSERT_TRUE(kUtc);
  const std::string yaml =
      "notes: {inner: x}\ntodo:\n- todo: a\n  Details: d\n  subtasks:\n  - todo: s\n"
      "    when: now\n    buy milk:\n\"Todo\": [{x: 1}]\ndone: []\nempty: ''\n";
  Root r;
  IgnoredKeys keys;
  ASSERT_TRUE(DecodeListDocumentEvents(yaml, {&r.todo, &r.scheduled, &r.done}, 0, &keys));
  const IgnoredKeys want = {{"notes", 1, false},   {"Details", 4, false}, {"when", 7, false},
                            {"buy milk", 8, true}, {"Todo", 9, false},    {"empty", 11, false}};
  EXPECT_EQ(keys, want);
  ExpectSameDocument(yaml, "ignored keys");
  ExpectSameWhenReleased(yaml, "ignored keys");
  std::vector<Todo> list;
  keys.clear();
  ASSERT_TRUE(DecodeItemListEvents("- todo: a\n  tag: x\n", &list, &keys));
  EXPECT_EQ(keys, (IgnoredKeys{{"tag", 2}}));
  ExpectSameList("- todo: a\n  tag: x\n", "ignored keys in a list");
}

// Beyond its depth the direct reading gives up, and the tree reading bounds
// the document as before; inside it, both agree on every level.
TEST(ItemEvents, Depth) {
  ASSERT_TRUE(kUtc);
  auto nested = [](int levels) {
    std::string yaml = "todo:\n- todo: t\n  subtasks:\n";
    std::string indent = "  ";
    for (int i = 0; i < levels; ++i) {
      yaml += indent + "- todo: t\n" + indent + "  subtasks:\n";
      indent += "  ";
    }
    return yaml + indent + "- leaf\n";
  };
  EXPECT_NE(Direct(nested(28)), "(tree)");
  ExpectSameDocument(nested(28), "28 levels");
  EXPECT_EQ(Direct(nested(40)), "(tree)");
  ExpectSameDocument(nested(40), "40 levels");
  const std::string flow = "notes: " + std::string(20000, '[') + std::string(20000, ']') + "\n";
  EXPECT_EQ(Direct(flow), "(tree)");
  Root r;
  EXPECT_EQ(ParseRoot(flow, &r).text(), "yaml: exceeded max depth of 10000");
}

// Every document the writer makes is read directly, as it was written.
TEST(ItemEvents, WrittenDocumentsReadDirectly) {
  ASSERT_TRUE(kUtc);
  Root root;
  Todo sub;
  sub.todo = "sub: with colon";
  Todo item;
  item.todo = "yes";
  item.details = " leading space\nand a second line\n\n";
  item.schedule = "*/5 * * * *";
  item.tags = "a,b";
  item.ts = 1646467623;
  item.subtasks = {sub, sub};
  Todo binary;
  binary.todo = std::string("\xff\xfe not utf-8");
  root.todo = {item, sub};
  root.scheduled = {item};
  root.done = {sub, item};
  const std::string written = root.MarshalYAML();
  Root back;
  ASSERT_TRUE(DecodeListDocumentEvents(written, {&back.todo, &back.scheduled, &back.done}, 0))
      << written;
  EXPECT_EQ(back.MarshalYAML(), written);
  // Texts that are not UTF-8 are written tagged, and read through the tree.
  root.todo.push_back(binary);
  const std::string tagged = root.MarshalYAML();
  EXPECT_EQ(Direct(tagged), "(tree)");
  ExpectSameDocument(tagged, "binary");
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both readings over the fuzz corpora and the example lists: the same
// documents, the same errors. The examples are in the written form, and so
// read directly.
TEST(ItemEvents, CorporaAndExamples) {
  ASSERT_TRUE(kUtc);
  const char* source = std::getenv("LORVEX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "LORVEX_SOURCE_DIR not set";
  const std::filesystem::path root(source);
  size_t files = 0;
  for (const char* dir : {"fuzz/corpus/parse_root", "fuzz/corpus/read_todo_list",
                          "fuzz/corpus/roundtrip", "examples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = ReadFile(entry.path());
      const std::string label = entry.path().filename().string() + " in " + dir;
      ExpectSameDocument(bytes, label);
      ExpectSameWhenReleased(bytes, label);
      ExpectSameList(bytes, label);
      if (std::string_view(dir) == "examples") {
        EXPECT_NE(Direct(bytes), "(tree)") << label;
      }
      ++files;
    }
  }
  EXPECT_GT(files, 30U);
}

// A document of many items, in the written form.
std::string ManyItems(size_t count) {
  std::string yaml = "todo:\n";
  for (size_t i = 0; i < count; ++i) {
    yaml += "- todo: item " + std::to_string(i) + "\n  details: some words to make it longer\n";
  }
  return yaml;
}

// Every byte of a document read directly is given back, once, in runs that
// keep to the granule; the tree's documents ask for the bytes again, and
// those below the size given keep them.
TEST(ItemEvents, ReleasedRuns) {
  ASSERT_TRUE(kUtc);
  const std::string yaml = ManyItems(2000);
  scribbled = 0;
  Root root;
  IgnoredKeys keys;
  bool needs_bytes = true;
  ASSERT_TRUE(ParseRootReleasing(yaml, {&Scribble, 1, 1, 0}, 0, &root, &keys, &needs_bytes).ok());
  EXPECT_FALSE(needs_bytes);
  EXPECT_EQ(scribbled, yaml.size());
  EXPECT_EQ(root.todo.size(), 2000U);

  // Runs of whole granules, each at least `every` long, all but the end.
  struct Run {
    size_t offset, size;
  };
  static std::vector<Run> runs;
  static const char* base = nullptr;
  runs.clear();
  std::string copy = yaml;
  base = copy.data();
  const ByteRelease how{[](char* data, size_t size) {
                          runs.push_back({static_cast<size_t>(data - base), size});
                        },
                        64, 1024, 0};
  ReleasableBytes bytes{copy.data(), copy.size(), how};
  Root direct;
  ASSERT_TRUE(DecodeListDocumentEvents(&bytes, {&direct.todo, &direct.scheduled, &direct.done}, 0));
  EXPECT_TRUE(bytes.released);
  ASSERT_FALSE(runs.empty());
  const uintptr_t first = (reinterpret_cast<uintptr_t>(base) + 63) / 64 * 64;
  EXPECT_EQ(runs.front().offset, first - reinterpret_cast<uintptr_t>(base));
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ((reinterpret_cast<uintptr_t>(base) + runs[i].offset) % 64, 0U) << i;
    EXPECT_EQ(runs[i].size % 64, 0U) << i;
    EXPECT_GE(runs[i].size, 1024U) << i;
    if (i > 0) {
      EXPECT_EQ(runs[i].offset, runs[i - 1].offset + runs[i - 1].size) << i;
    }
  }
  EXPECT_GT(runs.back().offset + runs.back().size, yaml.size() - 1024 - 64);
  EXPECT_TRUE(direct.Equals(root));

  const std::string with_alias = yaml + "- &a last\n- *a\n";
  const std::string broken = yaml + "- todo: [unclosed\n";
  for (const std::string* doc : {&with_alias, &broken}) {
    needs_bytes = false;
    EXPECT_TRUE(ParseRootReleasing(*doc, {&Scribble, 1, 1, 0}, 0, &root, &keys, &needs_bytes).ok());
    EXPECT_TRUE(needs_bytes);
    EXPECT_TRUE(root.Equals(Root()));
    // Below the size from which bytes are given back, today's answer.
    Root whole;
    const Error want = ParseRoot(*doc, &whole);
    scribbled = 0;
    const Error err =
        ParseRootReleasing(*doc, {&Scribble, 1, 1, 0}, doc->size() + 1, &root, &keys, &needs_bytes);
    EXPECT_FALSE(needs_bytes);
    EXPECT_EQ(scribbled, 0U);
    EXPECT_EQ(err.text(), want.text());
    EXPECT_TRUE(root.Equals(whole));
  }
}

// The system's release drops the pages of a string's own buffer: they read
// as zeros afterwards, and the document is the one the bytes held.
TEST(ItemEvents, PagesGivenBack) {
  ASSERT_TRUE(kUtc);
  const ByteRelease system = PageRelease();
  ASSERT_NE(system.release, nullptr);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string yaml = ManyItems(20000);  // about 1 MiB
  const std::string kept = yaml;
  ReleasableBytes bytes{yaml.data(), yaml.size(), {system.release, page, 16 * page, 0}};
  Root released, whole;
  ASSERT_TRUE(
      DecodeListDocumentEvents(&bytes, {&released.todo, &released.scheduled, &released.done}, 0));
  ASSERT_TRUE(ParseRoot(kept, &whole).ok());
  EXPECT_TRUE(released.Equals(whole));
  EXPECT_TRUE(bytes.released);
  const size_t zeros = static_cast<size_t>(std::count(yaml.begin(), yaml.end(), '\0'));
  EXPECT_GT(zeros, yaml.size() - 32 * page);
  EXPECT_EQ(zeros % page, 0U);
}

TEST(ItemEvents, CountItemLines) {
  EXPECT_EQ(CountItemLines(""), 0U);
  EXPECT_EQ(CountItemLines("- a\n- b\n  - c\n"), 2U);
  EXPECT_EQ(CountItemLines("todo:\n- a\ndone:\n- b\n-c\n"), 2U);
}

}  // namespace
}  // namespace lorvex
