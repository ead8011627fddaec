/*
 * Checks target resolution and reading against real files in a scratch directory, and the default
 * path against the real environment. The first test fixes which paths and kinds ResolveTargets
 * gives, the second what Read reports for each kind of file, and the last two need no files.
 */
#include "listfile/target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "listfile/scratch_dir_testing.h"

namespace lorvex::listfile {
namespace {

using Kind = Target::Kind;

class TargetTest : public testing::ScratchDir {};

TEST_F(TargetTest, ResolvesOnePathOrTheEntriesOfADirectory) {
  Write("t.yaml", "todo: [t]\n");
  ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
  Write("d/b.yaml", "todo: [b]\n");
  Write("d/root.yaml", "todo: [r]\n");
  ASSERT_EQ(mkdir(Path("d/sub").c_str(), 0755), 0);
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, Kind>> want;
  };
  // The directory's row fixes order and content: root.yaml comes before b.yaml although it sorts
  // after it, and the subdirectory d/sub is left out. A missing path is kept as a plain file.
  const Case cases[] = {
      {Path("t.yaml"), {{Path("t.yaml"), Kind::kFile}}},
      {Path("missing.yaml"), {{Path("missing.yaml"), Kind::kFile}}},
      {"-", {{"-", Kind::kStandardInput}}},
      {Path("d"), {{Path("d/root.yaml"), Kind::kEntry}, {Path("d/b.yaml"), Kind::kEntry}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, Kind>> got;
    for (const Target& t : ResolveTargets(c.path)) got.emplace_back(t.path(), t.kind());
    EXPECT_EQ(got, c.want) << c.path;
  }
}

TEST_F(TargetTest, EntriesMustBeListsAndOnesGoneAreSkipped) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  // A read that followed this link would never reach an end, so the check must come before any
  // content is read.
  ASSERT_EQ(symlink("/dev/zero", Path("zero").c_str()), 0);
  // The link itself exists and only what it points to is missing, so as an entry it is an error,
  // while a name that is absent altogether counts as gone.
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  Write("list.yaml", "todo: [a]\n");
  struct Case {
    std::string name;
    Kind kind;
    std::string error;  // empty: read
    bool gone;
  };
  const Case cases[] = {
      {"list.yaml", Kind::kEntry, "", false},
      {"fifo", Kind::kEntry, "read " + Path("fifo") + ": not a regular file, so no list", false},
      {"zero", Kind::kEntry, "read " + Path("zero") + ": not a regular file, so no list", false},
      {"missing", Kind::kEntry, "", true},
      {"dangling", Kind::kEntry, "open " + Path("dangling") + ": no such file or directory", false},
      {"missing", Kind::kFile, "open " + Path("missing") + ": no such file or directory", false},
  };
  for (const Case& c : cases) {
    std::string content;
    // Starts out true so that the rows expecting false prove that Read resets it.
    bool gone = true;
    Error e = Target(Path(c.name), c.kind).Read(&content, &gone);
    EXPECT_EQ(e.text(), c.error) << c.name;
    EXPECT_EQ(gone, c.gone) << c.name;
    if (c.error.empty() && !c.gone) {
      EXPECT_EQ(content, "todo: [a]\n") << c.name;
    }
  }
}

TEST(Target, DefaultPathIsLorvexFileEvenWhenEmpty) {
  const char* saved = std::getenv("LORVEX_FILE");
  // Copied because the calls below may invalidate the text getenv returned; afterwards `saved`
  // only tells an unset variable from an empty one.
  const std::string restore = saved != nullptr ? saved : "";
  ASSERT_EQ(unsetenv("LORVEX_FILE"), 0);
  EXPECT_EQ(DefaultTargetPath(), "./todo.yaml");
  ASSERT_EQ(setenv("LORVEX_FILE", "", 1), 0);
  EXPECT_EQ(DefaultTargetPath(), "");
  ASSERT_EQ(setenv("LORVEX_FILE", "lists/", 1), 0);
  EXPECT_EQ(DefaultTargetPath(), "lists/");
  if (saved != nullptr) {
    setenv("LORVEX_FILE", restore.c_str(), 1);
  } else {
    unsetenv("LORVEX_FILE");
  }
}

TEST(Target, StandardInputIsTheFileNamedDashWhenReadByName) {
  EXPECT_EQ(Target::Named("-").AsNamedFile().kind(), Kind::kFile);
  EXPECT_EQ(Target::Named("-").AsNamedFile().path(), "-");
  // Only standard input changes its kind; an entry stays one even when its file is called "-".
  EXPECT_EQ(Target("d/-", Kind::kEntry).AsNamedFile().kind(), Kind::kEntry);
}

}  // namespace
}  // namespace lorvex::listfile
