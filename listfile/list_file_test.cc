/*
 * Runs locking, reading and rewriting of lists on real files in a scratch directory, and compares
 * exact error texts, inodes and the names left behind. The fixture sends temporary and state files
 * into that directory and gives the tests a helper that locks, reads and rewrites in one go. Races
 * and failures come from FileSystem subclasses that SetFileSystem puts in place of the real one
 * and that act around single calls. These are locals of a test, so each test sets the pointer back
 * to nullptr before they go. Other runs are played by threads, or by plain descriptors holding
 * flock.
 */
#include "listfile/list_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>  // RENAME_EXCHANGE
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "listfile/fault_fs_testing.h"
#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/run_context.h"
#include "listfile/scratch_dir_testing.h"

namespace lorvex::listfile {
namespace {

TEST(IsRewriteTempName, OnlyTheExactForm) {
  // Each refused name differs from a valid one in little: 15 or 17 hex digits instead of 16, upper
  // case, a missing leading dot, or the ending of the other form (.tmp for a new file, .yaml for a
  // backup).
  const std::pair<const char*, bool> cases[] = {
      {".lorvex-0123456789abcdef.tmp", true},
      {".lorvex-0123456789ABCDEF.tmp", false},
      {".lorvex-0123456789abcde.tmp", false},
      {".lorvex-0123456789abcdef0.tmp", false},
      {"lorvex-0123456789abcdef.tmp", false},
      {".lorvex-0123456789abcdef.yaml", false},
      {".list.yaml.tmp123", false},
      {"", false},
      {".lorvex-backup-0123456789abcdef.yaml", true},
      {"lorvex-backup-0123456789abcdef.yaml", false},
      {".lorvex-backup-0123456789abcdef.tmp", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(IsRewriteTempName(name), want) << name;
}

// Points TMPDIR and XDG_STATE_HOME into the scratch directory for the length of a test, so that
// copies made there can be counted and never mix with those of the user running the tests.
class ListFileTest : public testing::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Only "tmp" is made here. "state" stays missing until a test makes it, and since Entries does
    // not hide it, the tests that compare the whole listing would also notice it being created.
    ASSERT_EQ(mkdir(Path("tmp").c_str(), 0700), 0);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr) old_state_ = state;
    setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
  }
  void TearDown() override {
    // An ASSERT that fails leaves the test body before its own reset, and the file system
    // installed there is gone by now; the pointer must not outlive it into the next test.
    SetFileSystem(nullptr);
    // A variable that was set but empty is treated like one that was not set: both end up unset.
    if (old_tmpdir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    }
    if (old_state_.empty()) {
      unsetenv("XDG_STATE_HOME");
    } else {
      setenv("XDG_STATE_HOME", old_state_.c_str(), 1);
    }
    ScratchDir::TearDown();
  }
  // The names in the scratch directory but the temporary one, or in `sub`.
  std::vector<std::string> Entries(const std::string& sub = "") const {
    return ScratchDir::Entries(sub, sub.empty() ? "tmp" : "");
  }

  // Locks `name`, reads it and rewrites it with `data`.
  Error Rewrite(const std::string& name, const std::string& data, bool create = false) {
    // The lock lasts until this local goes out of scope, so a caller looks at the files after the
    // lock is released and, when `create` made a file that was never written, after its removal.
    ListFile file;
    if (Error e = ListFile::Lock(Path(name), create, &file); !e.ok()) return e;
    std::string content;
    if (Error e = file.Read(&content); !e.ok()) return e;
    return file.Rewrite(data);
  }

  std::string old_tmpdir_, old_state_;
};

// A leading NUL alone does not prove an interrupted rewrite. Either the text after it must begin
// as our marker does, or a backup copy must be found; otherwise the content is reported as not
// UTF-8.
TEST_F(ListFileTest, ListBeginningWithNulIsAnInterruptedRewriteWhereItsMarkOrCopyIs) {
  ASSERT_EQ(mkdir(Path("state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Path("state/lorvex").c_str(), 0700), 0);
  const std::string named = Path("state/lorvex/.lorvex-backup-00000000000000aa.yaml");
  Write("state/lorvex/.lorvex-backup-00000000000000aa.yaml", "todo: [a]\n");
  // The length is given because the literal begins with a NUL, at which a plain conversion would
  // stop and give an empty string: 1 NUL and 46 characters make 47.
  const std::string marker =
      std::string("\0lorvex: incomplete rewrite; former content in ", 47) + named + "\n";
  const std::string head =
      "read " + Path("l.yaml") + ": the list is incomplete, its rewrite was interrupted; ";
  const std::string kept = head + "its former content is kept in ";
  // The first 30 bytes of the marker end within its fixed text, before the path begins, so the
  // copy can only be found by searching. In the "odo: []" case all new text but its first byte has
  // been written over the marker.
  const struct {
    std::string content;
    std::string want;  // "" for no error
  } cases[] = {
      {"todo: []\n", ""},
      {"", ""},
      {marker + "done: []\n", kept + named},
      {marker.substr(0, 30), kept + named},  // cut short: the copy is looked for
      {marker.substr(0, 1), kept + named},
      {std::string(1, '\0') + "odo: []\n", kept + named},  // killed before the last byte
      {std::string("\0\0\0", 3), kept + named},
  };
  for (const auto& c : cases) {
    Error e = CheckComplete(Path("l.yaml"), c.content);
    EXPECT_EQ(e.ok() ? "" : e.text(), c.want) << c.content.size();
    EXPECT_EQ(e.Is(Condition::kIncomplete), !e.ok()) << c.content.size();
  }
  // A newer copy beside the list is the one named; none at all is said.
  Write(".lorvex-backup-00000000000000bb.yaml", "todo: [b]\n");
  // UTIME_OMIT leaves the access time alone. The modification time is set to the start of the year
  // 2100, so this copy is newer than the one just written under "state" even where file times are
  // coarse.
  struct timespec later[2] = {{0, UTIME_OMIT}, {4102444800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path(".lorvex-backup-00000000000000bb.yaml").c_str(), later, 0), 0);
  EXPECT_EQ(CheckComplete(Path("l.yaml"), std::string(1, '\0')).text(),
            kept + Path(".lorvex-backup-00000000000000bb.yaml"));
  ASSERT_EQ(unlink(named.c_str()), 0);
  ASSERT_EQ(unlink(Path(".lorvex-backup-00000000000000bb.yaml").c_str()), 0);
  // The marker still names the copy that was just removed, yet the error names none: the path in a
  // marker counts only while there is a file behind it.
  EXPECT_EQ(CheckComplete(Path("l.yaml"), marker).text(),
            head + "no copy of its former content was found");
  // Two bytes, the NUL and the "l", are enough to be taken for a marker cut short. A lone NUL is
  // not, as the next cases show, once no copy is there to back it.
  EXPECT_EQ(CheckComplete(Path("l.yaml"), marker.substr(0, 2)).text(),
            head + "no copy of its former content was found");
  // Neither the marker nor a copy: no rewrite of ours left it.
  const std::string not_utf8 =
      "read " + Path("l.yaml") + ": not a UTF-8 text file (begins with a NUL byte: UTF-16?)";
  for (const std::string& content :
       {std::string("\0t\0o\0d\0o\0:", 10), std::string(1, '\0'), std::string(4096, '\0')}) {
    EXPECT_EQ(CheckComplete(Path("l.yaml"), content).text(), not_utf8) << content.size();
  }
  // In little-endian UTF-16 the letter comes first, so the NUL is found at the second byte. The
  // single "t" below has no second byte and passes as complete.
  EXPECT_EQ(CheckComplete(Path("l.yaml"), std::string("t\0o\0d\0o\0:\0", 10)).text(),
            "read " + Path("l.yaml") + ": not a UTF-8 text file (its second byte is NUL: UTF-16?)");
  EXPECT_TRUE(CheckComplete(Path("l.yaml"), "t").ok());
}

// A marker cut too short to name its copy: the copy found is named by its
// absolute path, beside the list's own file when the list is a link.
TEST_F(ListFileTest, CopyOfACutShortMarkerIsNamedByItsAbsolutePath) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0700), 0);
  Write("real/.lorvex-backup-00000000000000cc.yaml", "todo: [c]\n");
  Write("real/l.yaml", std::string(1, '\0'));
  ASSERT_EQ(symlink("real/l.yaml", Path("link.yaml").c_str()), 0);
  const std::string cut = std::string("\0lorvex: incompl", 16);
  const std::string kept =
      ": the list is incomplete, its rewrite was interrupted; "
      "its former content is kept in " +
      Path("real/.lorvex-backup-00000000000000cc.yaml");
  // Relative paths are needed here: the error repeats the list's path as given but must name the
  // copy by its absolute one. The working directory belongs to the whole process, so it is moved
  // out of the scratch directory again at the end.
  ASSERT_EQ(chdir(Path("").c_str()), 0);
  EXPECT_EQ(CheckComplete("real/l.yaml", cut).text(), "read real/l.yaml" + kept);
  EXPECT_EQ(CheckComplete("link.yaml", cut).text(), "read link.yaml" + kept);
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ListFileTest, RenamedFileKeepsModeOwnerAndAttributes) {
  Write("list.yaml", "old\n", 0640);
  ASSERT_EQ(setxattr(Path("list.yaml").c_str(), "user.note", "kept", 4, 0), 0);
  // Only root may give a file to another owner, so without root the owner and group are left
  // unchecked.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Path("list.yaml").c_str(), 1234, 4321), 0);
  }
  // A different inode afterwards shows that a new file took the name. Mode, owner and attributes
  // then had to be carried over, since a new file does not have them by itself.
  const ino_t before = Stat("list.yaml").st_ino;
  ASSERT_TRUE(Rewrite("list.yaml", "new\n").ok());
  EXPECT_EQ(Read("list.yaml"), "new\n");
  const struct stat after = Stat("list.yaml");
  EXPECT_NE(after.st_ino, before);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (geteuid() == 0) {
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 4321u);
  }
  char value[8] = {};
  EXPECT_EQ(getxattr(Path("list.yaml").c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(Entries(), std::vector<std::string>{"list.yaml"});
  EXPECT_EQ(Entries("tmp"), std::vector<std::string>{});
}

// Replacing the file by a rename would leave other.yaml with the old content and break the link
// between the two names. The unchanged inode and the link count of 2 show that the shared file
// itself was written.
TEST_F(ListFileTest, HardLinkedFileIsWrittenInPlace) {
  Write("list.yaml", "old content\n", 0600);
  ASSERT_EQ(link(Path("list.yaml").c_str(), Path("other.yaml").c_str()), 0);
  const ino_t before = Stat("list.yaml").st_ino;
  ASSERT_TRUE(Rewrite("list.yaml", "new\n").ok());
  EXPECT_EQ(Read("list.yaml"), "new\n");
  EXPECT_EQ(Read("other.yaml"), "new\n");
  EXPECT_EQ(Stat("list.yaml").st_ino, before);
  EXPECT_EQ(Stat("list.yaml").st_nlink, 2u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"list.yaml", "other.yaml"}));
  EXPECT_EQ(Entries("tmp"), std::vector<std::string>{});  // the backup copy is gone
}

TEST_F(ListFileTest, LinkStaysALinkAndNewFileGetsTheUmaskedMode) {
  Write("real.yaml", "old\n", 0600);
  ASSERT_EQ(symlink("real.yaml", Path("link.yaml").c_str()), 0);
  ASSERT_TRUE(Rewrite("link.yaml", "new\n").ok());
  struct stat st;
  ASSERT_EQ(lstat(Path("link.yaml").c_str(), &st), 0);
  // Had the rename gone to the path as given, link.yaml would now be a regular file and real.yaml
  // would still hold the old text.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read("real.yaml"), "new\n");
  EXPECT_EQ(Stat("real.yaml").st_mode & 07777, 0600u);

  // A link to a file that does not exist yet creates that file.
  ASSERT_EQ(symlink("later.yaml", Path("dangling.yaml").c_str()), 0);
  ASSERT_TRUE(Rewrite("dangling.yaml", "x\n", true).ok());
  EXPECT_EQ(Read("later.yaml"), "x\n");
  ASSERT_TRUE(Rewrite("new.yaml", "y\n", true).ok());
  // With a umask of 022, for example, 0666 becomes 0644.
  EXPECT_EQ(Stat("new.yaml").st_mode & 07777, 0666u & ~Umask());
}

TEST_F(ListFileTest, CreatedFileThatIsNeverWrittenIsRemoved) {
  {
    // The inner block ends the life of `file` without a Rewrite, and its destructor removes the
    // empty file. Locking again without `create` then has to fail, as for a name that never
    // existed.
    ListFile file;
    ASSERT_TRUE(ListFile::Lock(Path("new.yaml"), true, &file).ok());
    EXPECT_TRUE(file.created());
    EXPECT_EQ(Entries(), std::vector<std::string>{"new.yaml"});
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  ListFile again;
  EXPECT_EQ(ListFile::Lock(Path("new.yaml"), false, &again).text(),
            "open " + Path("new.yaml") + ": no such file or directory");
}

TEST_F(ListFileTest, DirectoryAndPipeAreRefused) {
  ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
  ListFile file;
  EXPECT_EQ(ListFile::Lock(Path("d"), false, &file).text(),
            "open " + Path("d") + ": is a directory");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe has no name of its own, but its entry in /proc/self/fd can be opened like a file. It
  // gets past the open and is refused for its type, hence "rewrite" in the error where the
  // directory's says "open".
  const std::string by_fd = "/proc/self/fd/" + std::to_string(fds[0]);
  EXPECT_EQ(ListFile::Lock(by_fd, false, &file).text(),
            "rewrite " + by_fd + ": not a regular file");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ListFileTest, WaitsForTheLockAndTakesOverAReplacedFile) {
  Write("list.yaml", "first\n");
  int held = open(Path("list.yaml").c_str(), O_RDONLY);
  // A flock belongs to the open file, not to the process. This descriptor, opened apart from
  // ListFile, therefore keeps the waiter out just as another run would.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::string seen;
  Error result;
  bool done = false;
  std::thread waiter([&] {
    ListFile file;
    result = ListFile::Lock(Path("list.yaml"), false, &file);
    if (result.ok()) result = file.Read(&seen);
    if (result.ok()) result = file.Rewrite(seen + "waiter\n");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  // Another run replaces the file by a rename while it holds the lock.
  Write("next.yaml", "replaced\n");
  ASSERT_EQ(rename(Path("next.yaml").c_str(), Path("list.yaml").c_str()), 0);
  // `held` still refers to the old inode, which no longer has a name. A waiter that was content
  // with the lock on that inode would read "first" and write to a file nobody can reach; it has to
  // see that the name leads elsewhere and lock the new file.
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  close(held);
  waiter.join();
  ASSERT_TRUE(result.ok()) << result.text();
  EXPECT_EQ(seen, "replaced\n");
  EXPECT_EQ(Read("list.yaml"), "replaced\nwaiter\n");
}

TEST_F(ListFileTest, SecondLockIsPolledForWhileTheFirstIsHeld) {
  Write("a.yaml", "a\n");
  Write("b.yaml", "b\n");
  ListFile first;
  ASSERT_TRUE(ListFile::Lock(Path("a.yaml"), false, &first).ok());
  int held = open(Path("b.yaml").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::thread release([&] {
    // 1300 ms lies past the one second after which waiting is logged, and far below the 30 seconds
    // after which a run that already holds a list gives up. Letting go of `first` before the
    // second Lock would lift that limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    close(held);
  });
  ::testing::internal::CaptureStderr();
  ListFile second;
  Error e = ListFile::Lock(Path("b.yaml"), false, &second);
  const std::string log = ::testing::internal::GetCapturedStderr();
  release.join();
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_NE(log.find("waiting for another run to finish with " + Path("b.yaml")), std::string::npos)
      << log;
}

TEST_F(ListFileTest, FileReplacedBetweenReadAndWriteIsNotWritten) {
  Write("a.yaml", "a\n");
  Write("b.yaml", "b\n");
  ASSERT_EQ(symlink("a.yaml", Path("current.yaml").c_str()), 0);
  ListFile file;
  ASSERT_TRUE(ListFile::Lock(Path("current.yaml"), false, &file).ok());
  // The file a.yaml keeps its name and inode, so a look into its directory finds nothing changed.
  // Only following the path once more, as CheckStillNamed does with Stat, shows that the link now
  // leads to b.yaml.
  ASSERT_EQ(unlink(Path("current.yaml").c_str()), 0);
  ASSERT_EQ(symlink("b.yaml", Path("current.yaml").c_str()), 0);
  const Error e = file.Rewrite("new\n");
  EXPECT_EQ(e.text(), "rewrite " + Path("current.yaml") +
                          ": the list was replaced meanwhile by another file; nothing was written");
  EXPECT_TRUE(e.Is(Condition::kReplacedMeanwhile));
  EXPECT_EQ(Read("a.yaml"), "a\n");
  EXPECT_EQ(Read("b.yaml"), "b\n");
}

// Another program saves by rename right before the exchange, and the
// exchange that would undo the wrong one fails.
class SaveBeforeExchangeFs : public FileSystem {
 public:
  SaveBeforeExchangeFs(std::string saved, std::string list)
      : saved_(std::move(saved)), list_(std::move(list)) {}
  // On the first exchange the saved file is renamed onto the list just before the real call, so
  // the exchange swaps out a file that the run never read. The second exchange, the undo, fails
  // with EIO. Renames without RENAME_EXCHANGE are passed on and not counted.
  int Renameat2(int fromdir, const std::string& from, int todir, const std::string& to,
                unsigned flags) override {
    if ((flags & RENAME_EXCHANGE) != 0 && ++exchanges_ == 2) {
      errno = EIO;
      return -1;
    }
    if ((flags & RENAME_EXCHANGE) != 0) (void)::rename(saved_.c_str(), list_.c_str());
    return FileSystem::Renameat2(fromdir, from, todir, to, flags);
  }

 private:
  std::string saved_, list_;
  int exchanges_ = 0;
};

TEST_F(ListFileTest, AFailedUndoOfAWrongExchangeKeepsBothFilesAndNamesThem) {
  Write("t.yaml", "old\n");
  Write("saved.yaml", "saved by another program\n");
  SaveBeforeExchangeFs fs(Path("saved.yaml"), Path("t.yaml"));
  SetFileSystem(&fs);
  const std::string text = Rewrite("t.yaml", "new\n").text();
  SetFileSystem(nullptr);
  const std::vector<std::string> entries = Entries();
  // The temporary name now holds the only copy of what the other program saved: its rename
  // overwrote "old", then the exchange moved its file here and "new" into t.yaml. Cleaning up this
  // name as usual would destroy that program's work.
  ASSERT_EQ(entries.size(), 2U);
  const std::string kept = Path(entries[0]);  // .lorvex-<hex>.tmp sorts first
  ASSERT_TRUE(IsRewriteTempName(entries[0])) << entries[0];
  EXPECT_EQ(text, "rewrite " + Path("t.yaml") +
                      ": the list was replaced meanwhile, and the exchange could not be undone "
                      "(rename " +
                      kept + " " + Path("t.yaml") +
                      ": input/output error): the file that was in its place is kept in " + kept +
                      ", and " + Path("t.yaml") + " holds this run's new content");
  EXPECT_EQ(Read(entries[0]), "saved by another program\n");
  EXPECT_EQ(Read("t.yaml"), "new\n");
}

// Another run opens the list right after the exchange and tries its lock.
class LockAfterExchangeFs : public FileSystem {
 public:
  explicit LockAfterExchangeFs(std::string list) : list_(std::move(list)) {}
  int Renameat2(int fromdir, const std::string& from, int todir, const std::string& to,
                unsigned flags) override {
    // The exchange must have happened before the open, so that list_ leads to the new file.
    // LOCK_NB is essential: this runs inside the rewrite that holds the lock, and a blocking flock
    // would wait for itself for ever.
    const int r = FileSystem::Renameat2(fromdir, from, todir, to, flags);
    if ((flags & RENAME_EXCHANGE) != 0 && r == 0 && tried_ == 0) {
      const int fd = ::open(list_.c_str(), O_RDONLY | O_CLOEXEC);
      tried_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 2;
      ::close(fd);
    }
    return r;
  }
  // 0 not tried, 1 the lock was had, 2 it was held.
  int tried_ = 0;

 private:
  std::string list_;
};

TEST_F(ListFileTest, TheNewFileIsLockedWhenItTakesTheListsName) {
  Write("t.yaml", "old\n");
  LockAfterExchangeFs fs(Path("t.yaml"));
  SetFileSystem(&fs);
  const Error e = Rewrite("t.yaml", "new\n");
  SetFileSystem(nullptr);
  ASSERT_TRUE(e.ok()) << e.text();
  // Had it been free, that run could have locked and rewritten the new file
  // while this one might still undo the exchange.
  EXPECT_EQ(fs.tried_, 2);
  EXPECT_EQ(Read("t.yaml"), "new\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"t.yaml"});
}

TEST_F(ListFileTest, ReaderWaitsForARewriteInPlaceAndReportsAnInterruptedOne) {
  const std::string marker =
      std::string("\0lorvex: incomplete rewrite; former content in ", 47) + Path("tmp/b") + "\n";
  Write("tmp/b", "todo: []\n");
  // Nobody holds the lock here, so the marker can only be left over from a rewrite that died. With
  // the lock held, the same content means a rewrite still under way, and the reader below waits
  // instead of failing.
  Write("list.yaml", marker + "rest");
  std::string content;
  EXPECT_EQ(ReadList(Path("list.yaml"), ReadAs::kTarget, &content).text(),
            "read " + Path("list.yaml") +
                ": the list is incomplete, its rewrite was interrupted; its former content is "
                "kept in " +
                Path("tmp/b"));
  // While the lock is held, the reader waits; it reads what the writer left.
  int held = open(Path("list.yaml").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Error result;
  std::thread reader([&] { result = ReadList(Path("list.yaml"), ReadAs::kTarget, &content); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Write("list.yaml", "todo: []\n");  // the same file, rewritten in place
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  close(held);
  reader.join();
  ASSERT_TRUE(result.ok()) << result.text();
  EXPECT_EQ(content, "todo: []\n");
}

// Nothing opens the other end of the fifo, so a plain blocking open for reading would hang here. A
// missing entry is no error but sets `gone`, as a file may vanish after its directory was listed;
// a missing target is an error.
TEST_F(ListFileTest, DirectoryEntriesMustBeRegularFiles) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::string content;
  bool gone = false;
  EXPECT_EQ(ReadList(Path("fifo"), ReadAs::kEntry, &content, &gone).text(),
            "read " + Path("fifo") + ": not a regular file, so no list");
  EXPECT_TRUE(ReadList(Path("missing"), ReadAs::kEntry, &content, &gone).ok());
  EXPECT_TRUE(gone);
  EXPECT_EQ(ReadList(Path("missing"), ReadAs::kTarget, &content).text(),
            "open " + Path("missing") + ": no such file or directory");
}

}  // namespace
}  // namespace lorvex::listfile

namespace lorvex::listfile {
namespace {

// A file system that changes the world right after chosen calls.
class MeddlingFs : public FileSystem {
 public:
  // Called after an open that succeeded, before the caller gets its descriptor. A change made here
  // falls between the opening of a file and the first look at its name.
  std::function<void(const std::string&, int)> after_open;  // path, flags
  bool no_proc = false;                                     // a system without /proc
  std::string moving_name;  // a name whose inode reads as another each time
  int Open(const std::string& path, int flags, mode_t mode) override {
    int fd = FileSystem::Open(path, flags, mode);
    if (fd >= 0 && after_open) after_open(path, flags);
    return fd;
  }
  int Stat(const std::string& path, struct stat* st) override {
    // The comma sets errno first and then returns -1. Open is not affected by no_proc; only Stat,
    // Linkat and Readlink fail for paths under /proc/.
    if (no_proc && path.rfind("/proc/", 0) == 0) return errno = ENOENT, -1;
    return FileSystem::Stat(path, st);
  }
  int Linkat(int fromdir, const std::string& from, int todir, const std::string& to,
             int flags) override {
    if (no_proc && from.rfind("/proc/", 0) == 0) return errno = ENOENT, -1;
    return FileSystem::Linkat(fromdir, from, todir, to, flags);
  }
  ssize_t Readlink(const std::string& path, std::string* target) override {
    if (no_proc && path.rfind("/proc/", 0) == 0) return errno = ENOENT, -1;
    return FileSystem::Readlink(path, target);
  }
  int Fstatat(int dirfd, const std::string& name, struct stat* st, int flags) override {
    int rc = FileSystem::Fstatat(dirfd, name, st, flags);
    // The added number grows with each call: an inode 500 reads as 501, then 503 only if the file
    // itself moved by one, and otherwise as 502, so it never matches the inode of the open file.
    if (rc == 0 && name == moving_name) st->st_ino += ++moves_;
    return rc;
  }

 private:
  ino_t moves_ = 0;
};

using ListFilePinTest = ListFileTest;

TEST_F(ListFilePinTest, FileReplacedBetweenOpenAndPinIsPinnedAgain) {
  Write("list.yaml", "first\n");
  MeddlingFs fs;
  bool replaced = false;
  fs.after_open = [&](const std::string& path, int flags) {
    // Acts once, on the open for reading and writing of the list itself. The descriptor then
    // belongs to "first" while the name leads to "second", which PinOpened reports through
    // `moved`. The hook uses the system's calls directly and so does not call itself.
    if (replaced || path != Path("list.yaml") || (flags & O_ACCMODE) != O_RDWR) return;
    replaced = true;  // another run renames its new file on in this moment
    std::ofstream(Path("next.yaml")) << "second\n";
    ASSERT_EQ(rename(Path("next.yaml").c_str(), Path("list.yaml").c_str()), 0);
  };
  SetFileSystem(&fs);
  ListFile file;
  ASSERT_TRUE(ListFile::Lock(Path("list.yaml"), false, &file).ok());
  std::string content;
  ASSERT_TRUE(file.Read(&content).ok());
  EXPECT_TRUE(replaced);
  EXPECT_EQ(content, "second\n");
  EXPECT_EQ(file.RealPath(), Path("list.yaml"));
  ASSERT_TRUE(file.Rewrite("third\n").ok());
  SetFileSystem(nullptr);
  EXPECT_EQ(Read("list.yaml"), "third\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"list.yaml"});
}

TEST_F(ListFilePinTest, ALockThisProcessHoldsThroughAnotherNameIsUsedAtOnce) {
  Write("list.yaml", "a\n");
  ASSERT_EQ(link(Path("list.yaml").c_str(), Path("hard.yaml").c_str()), 0);
  ListFile first, second;
  ASSERT_TRUE(ListFile::Lock(Path("list.yaml"), false, &first).ok());
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  Error e = ListFile::Lock(Path("hard.yaml"), false, &second);
  const auto took = std::chrono::steady_clock::now() - start;
  // An empty log and less than 500 ms show that the second lock was not waited for: a wait on the
  // first would have had no end, since this same thread holds it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_LT(took, std::chrono::milliseconds(500));
  // Another process still waits for it.
  int other = open(Path("list.yaml").c_str(), O_RDONLY);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
  close(other);
}

TEST_F(ListFilePinTest, WithoutProcTheNewFileIsNamedAtOnce) {
  Write("list.yaml", "old\n", 0640);
  MeddlingFs fs;
  // Linking from /proc/self/fd is the usual way to name a file opened without a name. With that
  // cut off, the rewrite must still succeed, keep mode 0640 and leave no temporary file.
  fs.no_proc = true;
  SetFileSystem(&fs);
  Error e = Rewrite("list.yaml", "new\n");
  SetFileSystem(nullptr);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(Read("list.yaml"), "new\n");
  EXPECT_EQ(Mode("list.yaml"), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"list.yaml"});
}

TEST_F(ListFilePinTest, ReplacementsWithoutEndGiveUp) {
  Write("list.yaml", "a\n");
  MeddlingFs fs;
  // PinOpened compares this inode with the one of the open file, so each attempt looks like one
  // more replacement and only the limit of 100 ends the loop.
  fs.moving_name = "list.yaml";
  SetFileSystem(&fs);
  ListFile file;
  Error e = ListFile::Lock(Path("list.yaml"), false, &file);
  SetFileSystem(nullptr);
  EXPECT_EQ(e.text(), "lock " + Path("list.yaml") +
                          ": the list was replaced 100 times while this run tried to lock it; "
                          "nothing was written");
}

TEST_F(ListFilePinTest, AFailedLockRemovesTheFileItCreated) {
  testing::FaultFs fs({{testing::FsOp::kFlock, 1, EBADF, true, dir_}});
  SetFileSystem(&fs);
  ListFile file;
  Error e = ListFile::Lock(Path("new.yaml"), true, &file);
  SetFileSystem(nullptr);
  EXPECT_EQ(e.text(), "lock " + Path("new.yaml") + ": bad file descriptor");
  // `file` is still alive here, so the removal is the work of the failing Lock and not of the
  // destructor. EBADF is a real error, unlike the ENOLCK of the next test, with which a run goes
  // on unlocked.
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(ListFilePinTest, TheNoLockLineIsSaidOncePerRun) {
  const std::string due =
      "todo: []\nscheduled:\n- todo: due\n  schedule: \"0\"\n  ts: 1646467623\n";
  ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
  for (const char* name : {"a.yaml", "b.yaml", "c.yaml"}) Write(std::string("d/") + name, due);
  testing::FaultFs fs({{testing::FsOp::kFlock, 1, ENOLCK, true, dir_}});
  SetFileSystem(&fs);
  // Whether the line was said is remembered with the run. A context of its own keeps earlier tests
  // in this process from having used it up.
  RunContext run;  // a run of its own, with notices of its own
  const RunContext::Use this_run(&run);
  ::testing::internal::CaptureStderr();
  for (const char* name : {"a.yaml", "b.yaml", "c.yaml"}) {
    ASSERT_TRUE(Rewrite(std::string("d/") + name, "todo: [due]\n").ok());
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetFileSystem(nullptr);
  size_t lines = 0;
  // Each hit moves the search one character on, so the same line is not found twice.
  for (size_t at = 0; (at = log.find("cannot lock files", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("the file system of " + Path("d/a.yaml") +
                     " cannot lock files: going on without a lock"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace lorvex::listfile
