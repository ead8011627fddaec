/*
 * Checks the line scanner against the slower tree reading, which serves as the reference: where
 * the scan takes a document, both must yield the same lists. Documents come from the writer, from
 * hand-written cases and from corpus files with single-byte mutations, and go into fresh Root
 * objects because the scan needs empty lists. Other tests expect refusal, which means only that
 * the document must be read the general way, not that it is invalid. The release tests overwrite
 * bytes already handed back, so a text still pointing into the input would show up as damaged.
 */
#include "lorvex/own_layout_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lorvex/root.h"

namespace lorvex {
namespace {

// Set while the statics are initialised, before the tests run, so that code consulting the local
// zone sees UTC whatever machine runs the tests. The constant exists for this side effect.
const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

// What the scan made of a document, written out; "(general)" when it
// turned the document away.
std::string Scanned(std::string_view bytes) {
  Root r;
  // An expected count of 0 is only a hint: the scan then reserves no room and the lists grow as
  // items arrive.
  if (!ReadOwnLayout(bytes, {&r.todo, &r.scheduled, &r.done}, 0)) return "(general)";
  return MarshalAlt(r);
}

// Where the scan takes a document, the tree reading takes it too and gives
// the same document, with no keys that name no field.
void ExpectTakenAsByTree(std::string_view bytes, const std::string& label) {
  Root scanned, tree;
  IgnoredKeys keys;
  // ASSERT returns from this helper alone, not from the test that called it, so a loop over cases
  // goes on to the next one.
  ASSERT_TRUE(ReadOwnLayout(bytes, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0)) << label;
  const Error e = ParseRootByTree(bytes, &tree, &keys);
  ASSERT_TRUE(e.ok()) << label << ": " << e.text();
  EXPECT_TRUE(scanned.Equals(tree)) << label;
  // Comparing the written forms as well makes a failure print both documents.
  EXPECT_EQ(MarshalAlt(scanned), MarshalAlt(tree)) << label;
  // The scan has no way to report ignored keys, so a document holding some must be turned away;
  // taking it would lose them without notice.
  EXPECT_TRUE(keys.empty()) << label;
}

// The same, when the scan takes the document; whether it did.
bool AgreesWithTree(std::string_view bytes, const std::string& label) {
  Root scanned, tree;
  IgnoredKeys keys;
  // Refusal is an ordinary answer here, not a failure. The result tells only whether the scan took
  // the document: a disagreement with the tree is recorded by the EXPECTs and still returns true.
  if (!ReadOwnLayout(bytes, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0)) return false;
  const Error e = ParseRootByTree(bytes, &tree, &keys);
  EXPECT_TRUE(e.ok()) << label << ": " << e.text() << "\n" << bytes;
  EXPECT_EQ(MarshalAlt(scanned), MarshalAlt(tree)) << label << "\n" << bytes;
  EXPECT_TRUE(keys.empty()) << label;
  return true;
}

Todo Item(std::string_view text, TS ts = 0) {
  Todo t;
  t.todo = text;
  t.ts = ts;
  return t;
}

// Texts of every style the writer has, with the places where they fold.
std::vector<std::string> HardTexts() {
  // 84 characters long, so it passes the eighty at which folding matters even when it starts at
  // column 0.
  const std::string long_words =
      "a text of more than eighty characters made of words that the writer folds over lines";
  // Neighbours matter little, but variety does: TakesWhatTheWriterWrites rotates the list through
  // the fields. "~" must come back quoted, since the scan refuses a plain null. The invalid UTF-8
  // entries need the binary form, the longer one having 80 bytes and so 108 base64 characters. The
  // run of 120 x's offers no space to fold at until after its end.
  return {"buy milk",
          "",
          "yes",
          "~",
          "1:30",
          "2022-03-05",
          "# not a comment",
          "key: value",
          " leading space",
          "trailing space ",
          "it's fine",
          "line one\nline two",
          "ends with a break\n",
          "ends with breaks\n\n\n",
          "\nstarts with a break",
          " indented\n  block",
          "\n",
          "tab\there",
          "carriage\rreturn",
          "bell\a, escape\x1b, del\x7f",
          "next line \xc2\x85 and separators \xe2\x80\xa8 \xe2\x80\xa9 bom \xef\xbb\xbf",
          "not utf-8 \xff\xfe",
          std::string(80, '\xff'),
          "caf\xc3\xa9 \xf0\x9f\x8d\xb5 \xe6\x97\xa5\xe6\x9c\xac",
          "quotes ' and \" and \\ backslash",
          long_words,
          "'" + long_words + "'",
          "\"" + long_words + "\"\t",
          long_words + ": with a colon",
          std::string(120, 'x') + " then a space",
          "a - b " + long_words + " - c",
          "space before break \nhere",
          "*/5 * * * *",
          "0 9 * * 1"};
}

TEST(OwnLayoutRead, TakesWhatTheWriterWrites) {
  Root written;
  const std::vector<std::string> texts = HardTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    // The same text is written bare, as a mapping's value and in subtasks, because folding depends
    // on the indentation and on the column where the value starts.
    written.todo.push_back(Item(texts[i]));
    Todo full = Item(texts[i], 1646467623 + static_cast<TS>(i));
    full.details = texts[(i + 1) % texts.size()];
    full.schedule = texts[(i + 2) % texts.size()];
    full.tags = texts[(i + 3) % texts.size()];
    full.subtasks.push_back(Item(texts[(i + 4) % texts.size()]));
    // The copy is taken while the item has one subtask, so the nested copy carries that subtask
    // itself. The document thus reaches three levels, with dashes at columns 0, 2 and 4.
    full.subtasks.push_back(full);
    written.scheduled.push_back(full);
    written.done.push_back(Item(texts[i], -62135596800));
  }
  const std::string bytes = written.MarshalYAML();
  ExpectTakenAsByTree(bytes, "the written document");
  Root scanned;
  ASSERT_TRUE(ReadOwnLayout(bytes, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0));
  // Writing the result again also checks the written-plain marks: a mark on a text that needs
  // quotes would change the bytes.
  EXPECT_EQ(scanned.MarshalYAML(), bytes);
}

// Texts read plain that the writer writes plain too are marked so, and are
// written back the same without the test of their style.
TEST(OwnLayoutRead, MarksTextsWrittenPlain) {
  const std::string bytes =
      "todo:\n- buy milk\n- '# hash'\n- 123\n- todo: call the bank about the fee they took\n"
      "  details: \"yes\"\n  tags: home\n";
  Root r;
  ASSERT_TRUE(ReadOwnLayout(bytes, {&r.todo, &r.scheduled, &r.done}, 0));
  ASSERT_EQ(r.todo.size(), 4U);
  EXPECT_TRUE(r.todo[0].todo.written_plain());
  EXPECT_FALSE(r.todo[1].todo.written_plain());
  // 123 is taken plain, but as it would read as a number it gets Form::kPlain and no mark. With
  // the mark the writer would skip its style test and leave out the quotes expected below.
  EXPECT_FALSE(r.todo[2].todo.written_plain());
  EXPECT_TRUE(r.todo[3].todo.written_plain());
  EXPECT_FALSE(r.todo[3].details.written_plain());
  EXPECT_TRUE(r.todo[3].tags.written_plain());
  EXPECT_EQ(WriteTodoList(r.todo),
            "- buy milk\n- '# hash'\n- \"123\"\n- todo: call the bank about the fee they took\n"
            "  details: \"yes\"\n  tags: home\n");
}

TEST(OwnLayoutRead, TakesHandKeptAdditions) {
  // Several cases rest on where Items stops. In the null subtask list the dashes would stand at
  // column 2, but "- b" stands at 0, so the subtasks end empty and b becomes the next top-level
  // item. The unfolded long line passes because a plain value on one line is not compared with the
  // writer's form.
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty input", ""},
      {"only a comment", "# my lists\n"},
      {"comments and blank lines between entries",
       "# my lists\n\ntodo:\n# first\n- buy milk\n\n- todo: call\n# mid\n  tags: home\n"
       "#\xc3\xa9\xf0\x9f\x8d\xb5 wide\nscheduled: []\n\ndone: []\n"},
      {"only todo", "todo:\n- a\n"},
      {"a null list", "todo:\nscheduled: []\n"},
      {"lists in another order", "done: []\ntodo:\n- a\n"},
      {"an item without text", "todo:\n- details: d\n"},
      {"an item's keys in another order", "todo:\n- tags: t\n  todo: a\n"},
      {"plain texts the writer quotes",
       "todo:\n- 123\n- todo: yes\n  schedule: 2099-06-01\n  details: 0x10\n  tags: 1:30\n"},
      {"a timestamp as a number", "done:\n- todo: a\n  ts: 0x10\n"},
      {"a long line not folded",
       "todo:\n- todo: a text of more than eighty characters on one line that the writer would "
       "fold\n  tags: t\n"},
      {"a timestamp with a fraction", "done:\n- todo: a\n  ts: -1.5e3\n"},
      {"a null subtask list", "todo:\n- todo: a\n  subtasks:\n- b\n"},
      {"blank lines after a block that keeps its breaks", "todo:\n- |+\n  a\n\n\n- b\n"},
      {"blank lines after a block that drops them", "todo:\n- |-\n  a\n  b\n\n- c\n"},
      {"a timestamp in the date text", "done:\n- todo: a\n  ts: Sat Mar  5 09:07:03 UTC 2022\n"},
  };
  for (const auto& c : cases) ExpectTakenAsByTree(c.bytes, c.label);
  // With "|+" the two blank lines belong to the text, which becomes "a" and three line breaks, so
  // they must be written back. After "|-" they would only separate entries and be skipped.
  EXPECT_EQ(Scanned("todo:\n- |+\n  a\n\n\n- b\n"),
            "todo:\n- |+\n  a\n\n\n- b\nscheduled: []\ndone: []\n");
}

TEST(OwnLayoutRead, TurnsAwayEverythingElse) {
  // Many of these are valid YAML that the scan leaves to the general reading. Some fail on
  // structure, such as an indent beyond the expected column. Others decode and then fail the
  // comparison with the writer's form: "\x41" gives A, which the writer leaves plain, and the
  // block with a four-space line gives "  a", which it writes differently.
  const struct {
    const char* label;
    const char* bytes;
  } cases[] = {
      {"four-space indentation", "todo:\n    - a\n"},
      {"an indented sequence", "todo:\n  - a\n"},
      {"flow items", "todo: [a, b]\n"},
      {"a flow mapping item", "todo:\n- {todo: a}\n"},
      {"a document marker", "---\ntodo: []\n"},
      {"an end marker", "todo: []\n...\n"},
      {"a last line without its line feed", "todo: []"},
      {"a null written out", "todo:\n- ~\n"},
      {"a null text", "todo:\n- todo: a\n  tags: null\n"},
      {"a dash alone", "todo:\n-\n"},
      {"a key that names no field", "todo:\n- todo: a\n  note: b\n"},
      {"a top-level key that names no list", "notes: x\ntodo: []\n"},
      {"a list given twice", "todo: []\ntodo: []\n"},
      {"a key given twice", "todo:\n- todo: a\n  todo: b\n"},
      {"a text key without a value", "todo:\n- todo:\n  tags: t\n"},
      {"an empty subtask list in flow", "todo:\n- todo: a\n  subtasks: []\n"},
      {"a tab", "todo:\n- a\tb\n"},
      {"a carriage return", "todo:\r\n- a\r\n"},
      {"a trailing comment", "todo:\n- a # b\n"},
      {"an indented comment", "todo:\n  # c\n- a\n"},
      {"a comment with a tab", "#\tc\ntodo: []\n"},
      {"a comment with a line separator", "# \xe2\x80\xa8\ntodo: []\n"},
      {"a comment with invalid UTF-8", "# \xff\ntodo: []\n"},
      {"a byte-order mark", "\xef\xbb\xbftodo: []\n"},
      {"an anchor", "todo:\n- &a x\n"},
      {"another tag", "todo:\n- !!str a\n"},
      {"a binary text that is UTF-8", "todo:\n- !!binary YQ==\n"},
      {"a fold the writer does not make", "todo:\n- a\n  b\n"},
      {"a continuation after a blank line", "todo:\n- a\n\n  b\n"},
      {"a continuation indented further", "todo:\n- a\n   b\n"},
      {"a text that ends in a colon", "todo:\n- a:\n"},
      {"single quotes the writer does not use", "todo:\n- 'a'\n"},
      {"an escape the writer does not use", "todo:\n- \"\\x41\"\n"},
      {"a block with its indentation guessed deeper", "todo:\n- |-\n    a\n"},
      {"a block with spaces on an empty line", "todo:\n- |-\n  a\n  \n  b\n"},
      {"a timestamp that does not read", "done:\n- todo: a\n  ts: Sat Mar  5 09:07 UTC 2022\n"},
      {"a scalar document", "todo\n"},
      {"a sequence document", "- a\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scanned(c.bytes), "(general)") << c.label;
}

TEST(OwnLayoutRead, StopsAtItsDepth) {
  std::string nested = "todo:\n";
  // The list at level n is read at depth n + 1, so the one at level kMaxEventDepth is the first to
  // be refused.
  for (int level = 0; level < kMaxEventDepth + 1; ++level) {
    const std::string indent(static_cast<size_t>(2 * level), ' ');
    nested += indent + "- todo: a\n" + indent + "  subtasks:\n";
  }
  nested += std::string(static_cast<size_t>(2 * (kMaxEventDepth + 1)), ' ') + "- b\n";
  EXPECT_EQ(Scanned(nested), "(general)");
  Root root;
  // The bound belongs to the scan, not to the document: the full parse must still read it.
  EXPECT_TRUE(ParseRoot(nested, &root).ok());
}

// The bytes read past are given back: each release lies behind the item
// being read, and the document comes out whole.
TEST(OwnLayoutRead, GivesBackTheBytesReadPast) {
  Root written;
  for (int i = 0; i < 200; ++i) written.todo.push_back(Item("item " + std::to_string(i)));
  std::string bytes = written.MarshalYAML();
  // A separate copy, since the release callback zeroes the original.
  const std::string kept = bytes;
  // The granule is 8 bytes and a release waits for 64. Zeroing makes an early release visible, as
  // the scan would then read zeros in place of lines.
  ReleasableBytes releasable{
      bytes.data(), bytes.size(), {[](char* p, size_t n) { std::memset(p, 0, n); }, 8, 64}};
  Root scanned;
  ASSERT_TRUE(ReadOwnLayout(&releasable, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0));
  EXPECT_TRUE(releasable.released);
  EXPECT_EQ(scanned.MarshalYAML(), kept);
  // Shows that the callback really wrote to the buffer; otherwise the comparison above would prove
  // nothing.
  EXPECT_NE(bytes, kept);

  // Turned away after giving bytes back: the caller must read them again.
  Root root;
  IgnoredKeys keys;
  bool needs_bytes = false;
  const ByteRelease scribble{[](char* p, size_t n) { std::memset(p, 0, n); }, 1, 1};
  // The unknown key stands at the end, so items were read and bytes given back before the refusal.
  // The call still answers ok with an empty root, so a caller must look at needs_bytes and not at
  // the error alone.
  EXPECT_TRUE(
      ParseRootReleasing(kept + "notes: x\n", scribble, 0, &root, &keys, &needs_bytes).ok());
  EXPECT_TRUE(needs_bytes);
  EXPECT_TRUE(root.todo.empty());
}

// At the end of a document read whole, the rest of what was read goes back
// at once, short of a run: every whole granule of the bytes is given back.
TEST(OwnLayoutRead, GivesBackTheRestAtTheEnd) {
  Root written;
  for (int i = 0; i < 50; ++i) written.todo.push_back(Item("item " + std::to_string(i)));
  std::string bytes = written.MarshalYAML();
  const std::string kept = bytes;
  constexpr size_t kGranule = 8;
  // The threshold of 1 << 30 bytes is far beyond this document, so no release happens between
  // items and only the final one can give bytes back.
  ReleasableBytes releasable{
      bytes.data(),
      bytes.size(),
      {[](char* p, size_t n) { std::memset(p, 0, n); }, kGranule, size_t{1} << 30}};
  Root scanned;
  ASSERT_TRUE(ReadOwnLayout(&releasable, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0));
  EXPECT_TRUE(releasable.released);
  EXPECT_EQ(scanned.MarshalYAML(), kept);
  const auto address = [&](size_t i) { return reinterpret_cast<uintptr_t>(bytes.data() + i); };
  // Granules are counted by address, not by offset. If the buffer starts 3 bytes past a multiple
  // of 8, first becomes 5, which is also where the scanner starts releasing.
  size_t first = 0;
  while (address(first) % kGranule != 0) ++first;
  size_t last = bytes.size();
  while (address(last) % kGranule != 0) --last;
  // The partial granules at both ends may share their memory with other data, so they must stay
  // untouched.
  EXPECT_EQ(bytes.substr(0, first), kept.substr(0, first));
  EXPECT_EQ(bytes.substr(first, last - first), std::string(last - first, '\0'));
  EXPECT_EQ(bytes.substr(last), kept.substr(last));
}

// Binary mode keeps line endings as they are in the file, which matters as the scan treats a
// carriage return differently. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Depth(const std::vector<Todo>& list) {
  int depth = 0;
  for (const Todo& t : list) depth = std::max(depth, Depth(t.subtasks));
  return depth + 1;
}

// Changes the list in place, top-level items only. The value is fixed rather than the current
// time, so the written form and its mutations are the same in each run.
void StampItems(std::vector<Todo>& list) {
  for (Todo& t : list) {
    if (t.ts == 0) t.ts = 1646467623;
  }
}

// The scan against the tree over the fuzz corpora, the example lists, the
// written form of each that reads, and mutations of that written form: a
// byte taken out, or one of the layout's own characters put in, at up to a
// few hundred places of each. Every written form is taken.
TEST(OwnLayoutRead, AgreesWithTheTreeOverCorporaAndMutations) {
  const char* source = std::getenv("LORVEX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "LORVEX_SOURCE_DIR not set";
  const std::filesystem::path top(source);
  size_t files = 0, mutations = 0, taken = 0;
  for (const char* dir : {"fuzz/corpus/parse_root", "fuzz/corpus/read_todo_list",
                          "fuzz/corpus/roundtrip", "fuzz/corpus/merge3", "examples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(top / dir)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string label = entry.path().filename().string() + " in " + dir;
      const std::string bytes = ReadFile(entry.path());
      const bool scanned = AgreesWithTree(bytes, label);
      if (std::string_view(dir) == "examples") {
        EXPECT_TRUE(scanned) << label;
      }
      Root root;
      // The comparison above covers files the tree cannot read too; they just have no written form
      // to mutate.
      if (!ParseRootByTree(bytes, &root).ok()) continue;
      StampItems(root.scheduled);
      StampItems(root.done);
      const std::string written = root.MarshalYAML();
      const bool deep =
          std::max({Depth(root.todo), Depth(root.scheduled), Depth(root.done)}) > kMaxEventDepth;
      EXPECT_EQ(AgreesWithTree(written, "written " + label), !deep) << written;
      // Bounds the work at 300 places per document: 1000 bytes give a step of 4 and 250 places.
      // The + 1 keeps the step from being 0 for a short document, which would loop forever.
      const size_t step = written.size() / 300 + 1;
      for (size_t at = 0; at < written.size(); at += step) {
        std::string cut = written;
        cut.erase(at, 1);
        // A mutation may be taken or refused; only disagreement with the tree fails.
        if (AgreesWithTree(cut, label + " without byte " + std::to_string(at))) ++taken;
        for (const char c : {' ', '\n', '#', '-', ':', '\'', '"', '|', '2', '\\'}) {
          std::string put = written;
          put.insert(at, 1, c);
          if (AgreesWithTree(put, label + " with " + c + " at " + std::to_string(at))) ++taken;
        }
        // One removal and ten insertions at each place; this must follow the character list above.
        mutations += 11;
      }
    }
  }
  // Guards against passing on nearly empty directories. The second bound, more than one mutation
  // in twenty taken, catches a scan that refuses almost everything and so never disagrees.
  EXPECT_GT(files, 40U);
  // Most mutations leave the layout, but many stay within it.
  EXPECT_GT(taken, mutations / 20) << taken << " of " << mutations;
}

}  // namespace
}  // namespace lorvex
