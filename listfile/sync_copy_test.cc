/*
 * Checks how the copies that sync programs leave after a conflict are recognised and reported. One
 * test parses bare file names into the original's name and the program that made the copy, one
 * captures the log lines that tell the user how to fold copies in, and one asks whether a path is
 * a copy of a given list. None of the files named here is created, so the results rest on the text
 * of the paths.
 */
#include "listfile/sync_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex::listfile {
namespace {

TEST(ConflictCopyName, Forms) {
  struct Case {
    const char* name;
    const char* original;  // nullptr: not a conflict copy
    const char* syncer;
  };
  // Cutting the conflict tag out joins what stands before and after it: "my.lists" and ".yaml"
  // give "my.lists.yaml". Among the near misses are a date of seven digits, an empty or lower-case
  // id, and a name with nothing before the tag.
  const Case cases[] = {
      {"home.sync-conflict-20231005-101530-ABCDEF7.yaml", "home.yaml", "Syncthing"},
      {"home.sync-conflict-20231005-101530-ABCDEF7", "home", "Syncthing"},
      {"my.lists.sync-conflict-20231005-101530-Q2W3E4R.yaml", "my.lists.yaml", "Syncthing"},
      {"home (Ana's conflicted copy 2023-10-05).yaml", "home.yaml", "Dropbox"},
      {"home (Ana's conflicted copy 2023-10-05 (1)).yaml", "home.yaml", "Dropbox"},
      {"home (conflicted copy 2023-10-05 101530).yaml", "home.yaml", "Nextcloud"},
      {"home (conflicted copy 2023-10-05 101530)", "home", "Nextcloud"},
      {"work (old) (conflicted copy 2023-10-05 101530).yaml", "work (old).yaml", "Nextcloud"},
      // Near misses are lists like any other.
      {"home.yaml", nullptr, nullptr},
      {"home.sync-conflict-2023105-101530-ABCDEF7.yaml", nullptr, nullptr},
      {"home.sync-conflict-20231005-101530-.yaml", nullptr, nullptr},
      {"home.sync-conflict-20231005-101530-abcdef7.yaml", nullptr, nullptr},
      {".sync-conflict-20231005-101530-ABCDEF7.yaml", nullptr, nullptr},
      {"home (copy).yaml", nullptr, nullptr},
      {"home (conflicted copy 2023-10-05).yaml.bak", nullptr, nullptr},
      {"(conflicted copy 2023-10-05).yaml", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ConflictCopy copy;
    const bool is_copy = ParseConflictCopyName(c.name, &copy);
    EXPECT_EQ(is_copy, c.original != nullptr) << c.name;
    // A wrong verdict has already failed above; the fields are compared only when a copy was both
    // expected and found.
    if (!is_copy || c.original == nullptr) continue;
    EXPECT_EQ(copy.original, c.original) << c.name;
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(copy.syncer, c.syncer) << c.name;
  }
}

TEST(ConflictCopyName, LogSaysHowToFoldItIn) {
  ::testing::internal::CaptureStderr();
  // Four paths go in and three lines come out, in the same order: root.yaml is no copy.
  LogConflictCopies({"lists/root.yaml", "lists/home (Ana's conflicted copy 2023-10-05).yaml",
                     "lists/home.sync-conflict-20231005-101530-ABCDEF7.yaml",
                     "work.sync-conflict-20231005-101530-ABCDEF7.yaml"});
  std::string log = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  // Relies on each line ending in a line feed: `start` steps past it and equals log.size() after
  // the last line.
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find('\n', start);
    lines.push_back(log.substr(start + 20, end - start - 20));  // without the time stamp
    start = end + 1;
  }
  // The first copy's name holds spaces, parentheses and an apostrophe, so the shell needs it
  // quoted: the quote closes, an escaped apostrophe follows, and the quote opens again.
  const std::vector<std::string> want = {
      "lists/home (Ana's conflicted copy 2023-10-05).yaml is a conflict copy of lists/home.yaml "
      "made by Dropbox: fold it in with `lorvex -f lists/home.yaml -g 'lists/home (Ana'\\''s "
      "conflicted copy 2023-10-05).yaml'`, then remove the copy",
      "lists/home.sync-conflict-20231005-101530-ABCDEF7.yaml is a conflict copy of "
      "lists/home.yaml made by Syncthing: fold it in with `lorvex -f lists/home.yaml -g "
      "lists/home.sync-conflict-20231005-101530-ABCDEF7.yaml`, then remove the copy",
      "work.sync-conflict-20231005-101530-ABCDEF7.yaml is a conflict copy of work.yaml made by "
      "Syncthing: fold it in with `lorvex -f work.yaml -g "
      "work.sync-conflict-20231005-101530-ABCDEF7.yaml`, then remove the copy",
  };
  EXPECT_EQ(lines, want);
}

TEST(ConflictCopyName, CopyOfTheListBesideIt) {
  struct Case {
    const char* copy;
    const char* list;
    bool is_copy;
  };
  // Directory and original must both match, with "./home" and "home" taken as lying in the same
  // directory.
  const Case cases[] = {
      {"lists/home.sync-conflict-20231005-101530-ABCDEF7.yaml", "lists/home.yaml", true},
      {"home (Ana's conflicted copy 2023-10-05).yaml", "home.yaml", true},
      {"./home (conflicted copy 2023-10-05 101530).yaml", "home.yaml", true},
      // Another list's copy, a copy elsewhere, an ordinary merge file.
      {"lists/work.sync-conflict-20231005-101530-ABCDEF7.yaml", "lists/home.yaml", false},
      {"old/home.sync-conflict-20231005-101530-ABCDEF7.yaml", "lists/home.yaml", false},
      {"lists/other.yaml", "lists/home.yaml", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsConflictCopyOf(c.copy, c.list), c.is_copy) << c.copy;
}

}  // namespace
}  // namespace lorvex::listfile
