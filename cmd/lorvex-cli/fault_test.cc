// Fault injection: every command that rewrites a list file (the display's
// refresh, the merge, the edit's write-back) is run with one file operation
// failing at its n-th call, once or from then on, for n = 1, 2, 3, ... until
// the command no longer reaches that call. Whatever fails, the error names
// the operation and the path, and the list file holds either its former
// content or, when the command got past the fault, the new one: never
// anything in between. Its permission bits stay, and no temporary file is
// left beside it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/edit.h"
#include "cmd/lorvex-cli/merge.h"
#include "cmd/lorvex-cli/output.h"
#include "listfile/fault_fs_testing.h"
#include "listfile/fs.h"
#include "listfile/listfile.h"
#include "listfile/run_context.h"

namespace lorvex::cli {

using listfile::BaseName;
using listfile::CheckComplete;
using listfile::DirName;
using listfile::IsRewriteTempName;
using listfile::listDir;
using listfile::ListFile;
using listfile::RunContext;
using listfile::SetFileSystem;
namespace {

using listfile::testing::FaultFs;
using listfile::testing::FaultRule;
using listfile::testing::FsOp;

struct Fault {
  const char* name;
  FsOp op;
  int err;
  const char* verb;  // the operation the error names
};

const Fault kFaults[] = {
    {"create ENOSPC", FsOp::kCreate, ENOSPC, "open"},
    {"create EACCES", FsOp::kCreate, EACCES, "open"},
    {"unnamed file unsupported", FsOp::kTmpfile, EOPNOTSUPP, "open"},
    {"write ENOSPC", FsOp::kWrite, ENOSPC, "write"},
    {"write EIO", FsOp::kWrite, EIO, "write"},
    {"short write then ENOSPC", FsOp::kShortWrite, ENOSPC, "write"},
    {"fsync EIO", FsOp::kFsync, EIO, "sync"},
    {"close EIO", FsOp::kClose, EIO, "close"},
    {"rename EXDEV", FsOp::kRename, EXDEV, "rename"},
    {"rename EPERM", FsOp::kRename, EPERM, "rename"},
    {"link EMLINK", FsOp::kLink, EMLINK, "link"},
    {"chmod EPERM", FsOp::kFchmod, EPERM, "chmod"},
    {"attribute ENOTSUP", FsOp::kSetxattr, ENOTSUP, "setxattr"},
    {"fallocate ENOSPC", FsOp::kFallocate, ENOSPC, "write"},
    {"lock ENOLCK", FsOp::kFlock, ENOLCK, "lock"},
    {"read EIO", FsOp::kRead, EIO, "read"},
};

// The list file: a comment and one due scheduled item, so that any rewrite
// changes its bytes. Every scheduled and done item has its timestamp, so
// that the rewritten text does not depend on the time of writing.
const char kList[] =
    "# kept only until the first rewrite\n"
    "todo:\n"
    "- open item\n"
    "scheduled:\n"
    "- todo: due now\n"
    "  schedule: \"0\"\n"
    "  ts: Sat Mar  5 09:07:03 UTC 2022\n"
    "- todo: later\n"
    "  schedule: 2999-01-01\n"
    "  ts: Sat Mar  5 09:07:03 UTC 2022\n"
    "done:\n"
    "- todo: finished\n"
    "  ts: Sat Mar  5 09:07:03 UTC 2022\n";

const char kMergeIn[] =
    "todo:\n- merged item\ndone:\n- todo: also done\n  ts: Sun Mar  6 10:00:00 UTC 2022\n";

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lorvex-fault-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"/lists", "/tmp", "/in", "/bin", "/state"}) {
      ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
    }
    list_ = root_ + "/lists/list.yaml";
    SaveEnv("TMPDIR", &old_tmpdir_);
    SaveEnv("PATH", &old_path_);
    SaveEnv("XDG_STATE_HOME", &old_state_);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    // Copies of a former content that the lists' directory refuses.
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    setenv("TZ", "UTC", 1);
    SetTerminalCheckForTesting([] { return true; });  // the edits here run without one
    // The stand-in editor changes nothing and exits 0.
    const std::string vim = root_ + "/bin/vim";
    std::ofstream(vim) << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(chmod(vim.c_str(), 0755), 0);
    std::ofstream(root_ + "/in/merge.yaml") << kMergeIn;
  }
  void TearDown() override {
    SetFileSystem(nullptr);
    SetTerminalCheckForTesting(nullptr);
    RestoreEnv("TMPDIR", old_tmpdir_);
    RestoreEnv("PATH", old_path_);
    RestoreEnv("XDG_STATE_HOME", old_state_);
    ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
  }

  static void SaveEnv(const char* name, std::optional<std::string>* out) {
    const char* v = std::getenv(name);
    if (v != nullptr) *out = v;
  }
  static void RestoreEnv(const char* name, const std::optional<std::string>& v) {
    if (v) {
      setenv(name, v->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  void WriteList() {
    std::ofstream(list_, std::ios::trunc) << list_text_;
    ASSERT_EQ(chmod(list_.c_str(), 0640), 0);
  }
  std::string ReadList() const {
    std::ifstream in(list_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  mode_t ListMode() const {
    struct stat st;
    EXPECT_EQ(stat(list_.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::vector<std::string> ListsEntries() const { return EntriesOf("/lists"); }
  // The copies of a former content in the state directory.
  std::vector<std::string> StateEntries() const { return EntriesOf("/state/lorvex"); }
  std::vector<std::string> EntriesOf(const std::string& sub) const {
    std::vector<std::string> names;
    DIR* d = opendir((root_ + sub).c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  ino_t ListInode() const {
    struct stat st;
    EXPECT_EQ(stat(list_.c_str(), &st), 0);
    return st.st_ino;
  }
  std::vector<std::string> TmpEntries() const {
    std::vector<std::string> names;
    DIR* d = opendir((root_ + "/tmp").c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n.rfind("edit-lorvex-", 0) != 0) names.push_back(n);
    }
    closedir(d);
    return names;
  }
  void ClearTmp() const {
    for (const std::string& n : TmpEntries()) unlink((root_ + "/tmp/" + n).c_str());
    for (const std::string& n : StateEntries()) unlink((root_ + "/state/lorvex/" + n).c_str());
  }
  std::string Lists() const { return root_ + "/lists/"; }
  // A directory that refuses new files: the rewrite must go in place.
  std::vector<FaultRule> NoNewFilesInLists() const {
    return {{FsOp::kCreate, 1, EACCES, true, Lists()}};
  }

  // RunWithFaults by both installs: a new file renamed over the list, and
  // the rewrite in place where the directory refuses new files.
  void RunWithFaultsOnBothPaths(const std::function<Error()>& command, const std::string& scope) {
    for (bool in_place : {false, true}) {
      base_rules_ = in_place ? NoNewFilesInLists() : std::vector<FaultRule>{};
      RunWithFaults(command, scope);
    }
  }

  // The display that refreshes the list.
  std::function<Error()> Refresh() {
    return [this] {
      DiscardOutput out;
      return dump(false, out, {list_}, {""}, "", "todo");
    };
  }

  // Runs `command` without faults to learn the new content, then with every
  // fault of kFaults at every call it reaches, counting the calls on paths
  // under `scope`. Whatever fails, the list holds its former content or the
  // new one, or (only in place) is marked incomplete with its former
  // content kept in the backup copy that the mark names.
  void RunWithFaults(const std::function<Error()>& command, const std::string& scope) {
    WriteList();
    FaultFs base(base_rules_);
    SetFileSystem(&base);
    Error clean = command();
    SetFileSystem(nullptr);
    ASSERT_TRUE(clean.ok()) << clean.text();
    const std::string fresh = ReadList();
    ASSERT_NE(fresh, list_text_);

    int fired_runs = 0;
    for (const Fault& f : kFaults) {
      for (bool persistent : {false, true}) {
        for (int n = 1;; ++n) {
          ASSERT_LT(n, 200) << f.name << ": the command never stops reaching the fault";
          const std::string what = std::string(f.name) + (persistent ? " persistent" : " once") +
                                   " at call " + std::to_string(n);
          WriteList();
          ClearTmp();
          std::vector<FaultRule> rules = base_rules_;
          rules.push_back({f.op, n, f.err, persistent, scope});
          FaultFs fs(rules);
          SetFileSystem(&fs);
          Error e = command();
          SetFileSystem(nullptr);
          if (!FaultReached(fs, rules)) {
            EXPECT_TRUE(e.ok()) << what << ": " << e.text();
            EXPECT_EQ(ReadList(), fresh) << what;
            break;
          }
          ++fired_runs;
          const std::string now = ReadList();
          if (e.ok()) {
            // The command went past a failure it may ignore (flushing the
            // directory) or work around; then the new content is whole.
            EXPECT_EQ(now, fresh) << what;
          } else {
            EXPECT_NE(e.text().find(std::string(f.verb) + " " + root_ + "/"), std::string::npos)
                << what << ": " << e.text();
            EXPECT_NE(e.text().find(": " + ErrnoText(f.err)), std::string::npos)
                << what << ": " << e.text();
            if (now != list_text_ && now != fresh) {
              // Only a rewrite in place whose restore failed as well: the
              // file begins with a NUL, which no reader takes for a list.
              ASSERT_FALSE(now.empty()) << what;
              EXPECT_EQ(now[0], '\0') << what << ": " << e.text();
              const std::string backup = KeptBackup(e);
              ASSERT_FALSE(backup.empty()) << what << ": " << e.text();
              EXPECT_EQ(ReadFile(backup), list_text_) << what;
            }
          }
          // A copy of the former content is left only where an error says
          // that it is kept.
          const std::string backup = e.ok() ? "" : KeptBackup(e);
          std::vector<std::string> lists = {"list.yaml"}, state;
          if (!backup.empty()) {
            (DirName(backup) + "/" == Lists() ? lists : state).push_back(BaseName(backup));
            std::sort(lists.begin(), lists.end());
          }
          EXPECT_EQ(ListMode(), 0640u) << what;
          EXPECT_EQ(ListsEntries(), lists) << what;
          EXPECT_EQ(StateEntries(), state) << what << ": " << e.text();
        }
      }
    }
    EXPECT_GT(fired_runs, 0);
  }

  // Whether the rule added last (the fault under test) failed a call.
  static bool FaultReached(const FaultFs& fs, const std::vector<FaultRule>& rules) {
    return fs.fired(rules.size() - 1);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The copy that CheckComplete's error names, or "".
  static std::string KeptIn(const Error& e) {
    const std::string key = "its former content is kept in ";
    size_t at = e.text().find(key);
    return at == std::string::npos ? "" : e.text().substr(at + key.size());
  }

  // The backup copy that an error names, or "".
  static std::string KeptBackup(const Error& e) {
    const std::string key = " is kept in ";
    size_t at = e.text().find("(the former content of ");
    if (at == std::string::npos) return "";
    at = e.text().find(key, at);
    if (at == std::string::npos) return "";
    size_t end = e.text().find(')', at);
    return e.text().substr(at + key.size(), end - at - key.size());
  }

  std::string root_, list_;
  // What WriteList writes.
  std::string list_text_ = kList;
  std::vector<FaultRule> base_rules_;
  std::optional<std::string> old_tmpdir_, old_path_, old_state_;
};

TEST_F(FaultTest, DisplayRefresh) { RunWithFaultsOnBothPaths(Refresh(), root_ + "/"); }

// A list long enough that its new text is made in several blocks, each
// written as it comes: a write that fails at any of them loses nothing.
TEST_F(FaultTest, DisplayRefreshOfALongList) {
  std::string text = "todo:\n";
  for (int i = 0; i < 9000; ++i) text += "- open item " + std::to_string(i) + "\n";
  list_text_ = text + std::string(kList).substr(std::string_view(kList).find("scheduled:"));
  RunWithFaultsOnBothPaths(Refresh(), root_ + "/");
}

TEST_F(FaultTest, Merge) {
  RunWithFaultsOnBothPaths([&] { return merge(false, list_, root_ + "/in/merge.yaml"); },
                           root_ + "/");
}

TEST_F(FaultTest, EditWriteBack) {
  setenv("PATH", (root_ + "/bin").c_str(), 1);
  // Only the calls on the list's own directory count: the editing copies
  // are not the part under test.
  RunWithFaultsOnBothPaths([&] { return edit(false, {list_}); }, Lists());
}

// A power cut before each change a rewrite makes, by every path: after the
// reboot the list is old or new whole, or marked, naming a copy that exists
// and holds the former content.
TEST_F(FaultTest, PowerCutAtEveryStepOfEveryRewrite) {
  std::string fresh = "todo:\n- rewritten\n";
  for (int i = 0; i < 60; ++i) fresh += "- line " + std::to_string(i) + "\n";
  const std::string other = root_ + "/lists/other.yaml";
  const struct {
    const char* name;
    bool hard_link;     // in place, the copy beside the list
    bool no_new_files;  // in place, the copy in the state directory
  } paths[] = {
      {"by rename", false, false},
      {"in place, hard link", true, false},
      {"in place, directory refuses new files", false, true},
  };
  for (const auto& path : paths) {
    int cuts = 0;
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 200) << path.name;
      const std::string what = std::string(path.name) + ", cut before change " + std::to_string(n);
      for (const std::string& name : ListsEntries()) unlink((Lists() + name).c_str());
      WriteList();
      ClearTmp();
      if (path.hard_link) {
        ASSERT_EQ(link(list_.c_str(), other.c_str()), 0);
      }
      FaultFs fs(path.no_new_files ? NoNewFilesInLists() : std::vector<FaultRule>{});
      fs.CutPowerAt(n, root_ + "/");
      SetFileSystem(&fs);
      Error e;
      {
        ListFile file;
        std::string content;
        e = ListFile::Lock(list_, false, &file);
        if (e.ok()) e = file.Read(&content);
        if (e.ok()) e = file.Rewrite(fresh);
      }
      SetFileSystem(nullptr);
      if (!fs.power_cut()) {
        ASSERT_TRUE(e.ok()) << what << ": " << e.text();
        EXPECT_EQ(ReadList(), fresh) << what;
        break;
      }
      ++cuts;
      fs.Reboot();
      const std::string now = ReadList();
      if (path.hard_link) {
        EXPECT_EQ(ReadFile(other), now) << what;
      }
      if (now != kList && now != fresh) {
        ASSERT_FALSE(now.empty()) << what;
        ASSERT_EQ(now[0], '\0') << what;
        const std::string kept = KeptIn(CheckComplete(list_, now));
        ASSERT_FALSE(kept.empty()) << what << ": " << CheckComplete(list_, now).text();
        EXPECT_EQ(ReadFile(kept), kList) << what;
      }
      for (const std::string& name : ListsEntries()) {
        if (name != "list.yaml" && name != "other.yaml") {
          EXPECT_TRUE(IsRewriteTempName(name)) << what << ": " << name;
        }
      }
    }
    EXPECT_GT(cuts, 5) << path.name;
  }
}

// The outcome each fault must have when it hits the first call of its kind
// that a refresh makes: the rewrite fails and keeps the former content, or
// it goes another way (in place, or through a named temporary file) and
// writes the new content.
enum class Outcome { kFails, kRenamed, kInPlace, kFailsRestored, kFailsBackupKept };

struct OutcomeCase {
  const char* name;
  bool in_place_path;  // the directory refuses new files
  bool grows;          // a merge that makes the list longer, else a refresh
  FaultRule rule;      // scope "L" for the lists directory, "T" for TMPDIR,
                       // "S" for the state directory
  Outcome outcome;
  const char* error;  // the error's text with L for the lists directory,
                      // T for TMPDIR, S for the state directory and * for
                      // any text
};

const OutcomeCase kOutcomes[] = {
    {"temporary file ENOSPC",
     false,
     false,
     {FsOp::kCreate, 1, ENOSPC, false, "L"},
     Outcome::kFails,
     "open L/list.yaml: no space left on device"},
    {"temporary file EDQUOT",
     false,
     false,
     {FsOp::kCreate, 1, EDQUOT, true, "L"},
     Outcome::kFails,
     "open L/list.yaml: disk quota exceeded"},
    {"directory not writable",
     false,
     false,
     {FsOp::kCreate, 1, EACCES, true, "L"},
     Outcome::kInPlace,
     nullptr},
    {"directory refuses EPERM",
     false,
     false,
     {FsOp::kCreate, 1, EPERM, true, "L"},
     Outcome::kInPlace,
     nullptr},
    {"no unnamed files",
     false,
     false,
     {FsOp::kTmpfile, 1, EOPNOTSUPP, true, "L"},
     Outcome::kRenamed,
     nullptr},
    {"named temporary ENOSPC",
     false,
     false,
     {FsOp::kTmpfile, 1, EOPNOTSUPP, true, "L"},
     Outcome::kFails,
     nullptr},
    {"write ENOSPC",
     false,
     false,
     {FsOp::kWrite, 1, ENOSPC, false, "L"},
     Outcome::kFails,
     "write L/list.yaml: no space left on device"},
    {"sync EIO",
     false,
     false,
     {FsOp::kFsync, 1, EIO, false, "L"},
     Outcome::kFails,
     "sync L/list.yaml: input/output error"},
    {"rename EXDEV",
     false,
     false,
     {FsOp::kRename, 1, EXDEV, false, "L"},
     Outcome::kFails,
     "rename *"},
    {"rename EPERM (sticky directory)",
     false,
     false,
     {FsOp::kRename, 1, EPERM, false, "L"},
     Outcome::kInPlace,
     nullptr},
    {"rename EACCES",
     false,
     false,
     {FsOp::kRename, 1, EACCES, false, "L"},
     Outcome::kInPlace,
     nullptr},
    {"naming the temporary file EPERM",
     false,
     false,
     {FsOp::kLink, 1, EPERM, false, "L"},
     Outcome::kInPlace,
     nullptr},
    {"naming the temporary file ENOSPC",
     false,
     false,
     {FsOp::kLink, 1, ENOSPC, false, "L"},
     Outcome::kFails,
     "link L/list.yaml: no space left on device"},
    {"chmod refused",
     false,
     false,
     {FsOp::kFchmod, 1, EPERM, false, "L"},
     Outcome::kInPlace,
     nullptr},
    {"attribute copy refused",
     false,
     false,
     {FsOp::kSetxattr, 1, ENOTSUP, false, "L"},
     Outcome::kInPlace,
     nullptr},
    {"no locks on this file system",
     false,
     false,
     {FsOp::kFlock, 1, ENOLCK, true, "L"},
     Outcome::kRenamed,
     nullptr},
    {"lock EBADF",
     false,
     false,
     {FsOp::kFlock, 1, EBADF, false, "L"},
     Outcome::kFails,
     "lock L/list.yaml: bad file descriptor"},
    {"read EIO",
     false,
     false,
     {FsOp::kRead, 1, EIO, false, "L"},
     Outcome::kFails,
     "read L/list.yaml: input/output error"},
    {"in place: backup copy ENOSPC",
     true,
     false,
     {FsOp::kCreate, 1, ENOSPC, false, "S"},
     Outcome::kFails,
     "keep a copy of L/list.yaml: open S/.lorvex-backup-*.yaml: no space left on device "
     "(the list is unchanged)"},
    {"in place: writing the backup copy ENOSPC",
     true,
     false,
     {FsOp::kWrite, 1, ENOSPC, false, "S"},
     Outcome::kFails,
     "keep a copy of L/list.yaml: write S/.lorvex-backup-*.yaml: no space left on device "
     "(the list is unchanged)"},
    {"in place: room ENOSPC",
     true,
     true,
     {FsOp::kFallocate, 1, ENOSPC, false, "L"},
     Outcome::kFailsRestored,
     "write L/list.yaml: no space left on device (the list is unchanged) (the merged list is kept "
     "in *"},
    {"in place: write ENOSPC",
     true,
     false,
     {FsOp::kWrite, 1, ENOSPC, false, "L"},
     Outcome::kFailsRestored,
     "write L/list.yaml: no space left on device (the list is unchanged: its former content was "
     "written back)"},
    {"in place: sync EIO",
     true,
     false,
     {FsOp::kFsync, 1, EIO, false, "L"},
     Outcome::kFailsRestored,
     "sync L/list.yaml: input/output error (the list is unchanged: its former content was "
     "written back)"},
    {"in place: the restore fails too",
     true,
     false,
     {FsOp::kWrite, 2, EIO, true, "L"},
     Outcome::kFailsBackupKept,
     "write L/list.yaml: input/output error"},
    {"in place: no state directory can take the copy",
     true,
     false,
     {FsOp::kCreate, 1, EACCES, true, "S"},
     Outcome::kFails,
     "keep a copy of L/list.yaml: open S/.lorvex-backup-*.yaml: permission denied (the list "
     "is unchanged)"},
    {"in place: no fallocate",
     true,
     false,
     {FsOp::kFallocate, 1, EOPNOTSUPP, true, "L"},
     Outcome::kInPlace,
     nullptr},
};

// `want` with L and T replaced compared to `got`, where "*" matches any
// text; or, with a `literal`, `got` begins with that `want` and `literal`.
bool MatchesPattern(const std::string& want, const std::string& got, const std::string& lists,
                    const std::string& tmp, const std::string& literal = "") {
  std::string expanded;
  for (char c : want) {
    if (c == 'L') {
      expanded += lists;
    } else if (c == 'T') {
      expanded += tmp;
    } else if (c == 'S') {
      expanded += DirName(tmp) + "/state/lorvex";
    } else {
      expanded += c;
    }
  }
  size_t star = expanded.find('*');
  if (star == std::string::npos && literal.empty()) return got == expanded;
  if (star == std::string::npos)
    return got.compare(0, expanded.size() + literal.size(), expanded + literal) == 0;
  const std::string head = expanded.substr(0, star), tail = expanded.substr(star + 1);
  return got.size() >= head.size() + tail.size() && got.compare(0, head.size(), head) == 0 &&
         got.compare(got.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(FaultTest, EachFaultHasItsOutcome) {
  const std::string lists = root_ + "/lists", tmp = root_ + "/tmp";
  for (const OutcomeCase& c : kOutcomes) {
    WriteList();
    ClearTmp();
    ASSERT_EQ(setxattr(list_.c_str(), "user.lorvex-test", "kept", 4, 0), 0);
    const ino_t ino_before = ListInode();
    std::vector<FaultRule> rules = c.in_place_path ? NoNewFilesInLists() : std::vector<FaultRule>{};
    FaultRule rule = c.rule;
    rule.scope = rule.scope == "L"   ? lists + "/"
                 : rule.scope == "T" ? tmp + "/"
                                     : root_ + "/state/lorvex/";
    rules.push_back(rule);
    if (std::string(c.name) == "named temporary ENOSPC") {
      rules.push_back({FsOp::kCreate, 1, ENOSPC, false, lists + "/"});
    }
    FaultFs fs(rules);
    SetFileSystem(&fs);
    DiscardOutput out;
    RunContext run;  // a run of its own, with notices of its own
    const RunContext::Use this_run(&run);
    ::testing::internal::CaptureStderr();
    Error e = c.grows ? merge(false, list_, root_ + "/in/merge.yaml")
                      : dump(false, out, {list_}, {""}, "", "todo");
    const std::string log = ::testing::internal::GetCapturedStderr();
    SetFileSystem(nullptr);
    const std::string now = ReadList();
    EXPECT_EQ(ListMode(), 0640u) << c.name;
    EXPECT_EQ(ListsEntries(), std::vector<std::string>{"list.yaml"}) << c.name;
    if (c.outcome != Outcome::kFailsBackupKept) {
      EXPECT_EQ(StateEntries(), std::vector<std::string>{}) << c.name;
    }
    switch (c.outcome) {
      case Outcome::kFails:
        ASSERT_FALSE(e.ok()) << c.name;
        if (c.error != nullptr) {
          EXPECT_TRUE(MatchesPattern(c.error, e.text(), lists, tmp)) << c.name << ": " << e.text();
        }
        EXPECT_EQ(now, kList) << c.name;
        EXPECT_EQ(TmpEntries(), std::vector<std::string>{}) << c.name;
        break;
      case Outcome::kFailsRestored:
        ASSERT_FALSE(e.ok()) << c.name;
        EXPECT_TRUE(MatchesPattern(c.error, e.text(), lists, tmp)) << c.name << ": " << e.text();
        EXPECT_EQ(now, kList) << c.name;
        break;
      case Outcome::kFailsBackupKept: {
        // The list stays marked, naming the copy, which holds the former
        // content; every reader says so.
        ASSERT_FALSE(e.ok()) << c.name;
        const std::string backup = KeptBackup(e);
        const std::string head = " (the former content of " + list_ + " is kept in " + backup + ")";
        EXPECT_TRUE(MatchesPattern(c.error, e.text(), lists, tmp,
                                   c.grows ? head + " (the merged list is kept in " : head))
            << c.name << ": " << e.text();
        EXPECT_EQ(ReadFile(backup), kList) << c.name;
        EXPECT_EQ(DirName(backup), root_ + "/state/lorvex") << c.name;
        ASSERT_FALSE(now.empty()) << c.name;
        EXPECT_EQ(now[0], '\0') << c.name;
        EXPECT_EQ(CheckComplete(list_, now).text(),
                  "read " + list_ +
                      ": the list is incomplete, its rewrite was interrupted; its former content "
                      "is kept in " +
                      backup)
            << c.name;
        break;
      }
      case Outcome::kRenamed:
      case Outcome::kInPlace:
        ASSERT_TRUE(e.ok()) << c.name << ": " << e.text();
        EXPECT_NE(now, kList) << c.name;
        EXPECT_EQ(now.rfind(c.grows ? "todo:\n- open item\n- merged item\n"
                                    : "todo:\n- open item\n- todo: due now\n",
                            0),
                  0u)
            << c.name << now;
        EXPECT_EQ(ListInode() == ino_before, c.outcome == Outcome::kInPlace) << c.name;
        EXPECT_EQ(TmpEntries(), std::vector<std::string>{}) << c.name;
        char value[16] = {};
        EXPECT_EQ(getxattr(list_.c_str(), "user.lorvex-test", value, sizeof value), 4) << c.name;
        EXPECT_STREQ(value, "kept") << c.name;
        break;
    }
    if (c.rule.op == FsOp::kFlock && c.outcome == Outcome::kRenamed) {
      EXPECT_NE(log.find("cannot lock files: going on without a lock"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace lorvex::cli

namespace lorvex::cli {
namespace {

// The directory listing and the editor's start go through the seam as well.
TEST_F(FaultTest, ListingAndEditorFailuresAreReported) {
  setenv("PATH", (root_ + "/bin").c_str(), 1);
  WriteList();
  const std::string lists = root_ + "/lists", vim = root_ + "/bin/vim";
  const struct {
    const char* name;
    FaultRule rule;
    std::function<Error()> command;
    std::string want;
  } cases[] = {
      {"opendir EACCES",
       {FsOp::kOpendir, 1, EACCES, false, lists},
       [&] {
         std::vector<std::string> paths;
         return listDir(lists, &paths);
       },
       "open " + lists + ": permission denied"},
      {"readdir EIO",
       {FsOp::kReaddir, 1, EIO, false, lists},
       [&] {
         std::vector<std::string> paths;
         return listDir(lists, &paths);
       },
       "readdirent " + lists + ": input/output error"},
      {"editor not executable",
       {FsOp::kFaccessat, 1, EACCES, true, root_ + "/bin/"},
       [&] { return edit(false, {list_}); },
       "exec: \"vi\": executable file not found in $PATH"},
      {"editor cannot start",
       {FsOp::kSpawn, 1, ENOMEM, false, vim},
       [&] { return edit(false, {list_}); },
       "fork/exec " + vim + ": cannot allocate memory"},
  };
  for (const auto& c : cases) {
    FaultFs fs({c.rule});
    SetFileSystem(&fs);
    Error e = c.command();
    SetFileSystem(nullptr);
    EXPECT_EQ(e.text(), c.want) << c.name;
    EXPECT_EQ(ReadList(), kList) << c.name;
  }
}

}  // namespace
}  // namespace lorvex::cli
