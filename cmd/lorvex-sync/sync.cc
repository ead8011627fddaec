/*
 * Brings the lists of one file or directory into step with the upstream of their git branch, or
 * registers the merge driver that git needs for them. Syncer carries a run: Run calls its steps in
 * order, and Locate comes first because it sets the Git objects, targets and names that the later
 * steps use. The driver is checked before the lists are touched; then they are refreshed and
 * committed, and after that the upstream is merged in and the result pushed. A step that ends the
 * run without an error says so through a bool, and the outcome travels in a SyncStatus. In a dry
 * run the steps log what they would do.
 */
#include "cmd/lorvex-sync/sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "cmd/companions/companion.h"
#include "cmd/companions/list_change.h"
#include "cmd/lorvex-sync/git.h"
#include "listfile/listfile.h"
#include "listfile/log.h"
#include "lorvex/hints.h"
#include "lorvex/root.h"

namespace lorvex::sync {

using companion::FlagSet;
using listfile::BaseName;
using listfile::DirName;
using listfile::Log;
using listfile::ReadAs;
using listfile::ReadList;
using listfile::ResolveTargets;
using listfile::Target;
namespace {

// git fills in the placeholders when it runs the driver: the common ancestor, this side, the other
// side and the path. TellSetup prints this text inside double quotes, so it must hold nothing that
// a shell expands there.
constexpr const char* kDriverCommand = "lorvex-merge-driver %O %A %B %P";
constexpr const char* kAttributesMessage = "Merge the lists with lorvex";

// Zero takes the plural, as in "0 commits".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += ", ";
    text += w;
  }
  return text;
}

// The pieces of git's -z output.
std::vector<std::string> SplitNul(const std::string& out) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // A NUL ends a piece rather than separating two: "a\0b\0" gives "a" and "b", with no empty piece
  // after the last NUL. A last piece without its NUL is kept as well.
  while (start < out.size()) {
    size_t end = out.find('\0', start);
    if (end == std::string::npos) end = out.size();
    pieces.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string Host() {
  // The buffer is zeroed and its last byte is held back from gethostname, so the name is
  // terminated even where it is cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this machine";
  std::string host = name;
  // Keeps the part before the first dot: "desk.example.org" gives "desk". Without a dot, find
  // returns npos and the whole name stays.
  return host.substr(0, host.find('.'));
}

// `text` as a shell reads it back: in single quotes unless it is plain.
std::string ShellWord(const std::string& text) {
  // An empty text has to be quoted too, or the shell would drop the argument altogether.
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./+,:@%=") == std::string::npos) {
    return text;
  }
  std::string word = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// A pattern of .gitattributes: in double quotes, with backslash escapes,
// where it holds a space or a quote.
std::string AttributesPattern(const std::string& pattern) {
  if (pattern.find_first_of(" \t\"\\") == std::string::npos) return pattern;
  std::string quoted = "\"";
  for (char c : pattern) {
    // The escapes belong to the double-quoted form alone, which is why a pattern free of blanks,
    // quotes and backslashes has returned above as it stands.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c == '\t' ? std::string("\\t") : std::string(1, c);
  }
  return quoted + "\"";
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  // Directories are ruled out by the file type, because X_OK on a directory means that it can be
  // searched. stat follows links, so a link to a program counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Whether a shell finds the program `name`: by its path when it holds a
// slash, else on PATH.
bool Runnable(const std::string& name) {
  if (name.find('/') != std::string::npos) return IsExecutable(name);
  const char* env = std::getenv("PATH");
  const std::string path_list = env != nullptr ? env : "";
  size_t start = 0;
  // The bound is <= so that an empty last element is looked at too: for "/usr/bin:" (9 characters)
  // the second pass starts at 9 and finds an empty directory. An unset or empty PATH gives one
  // such pass.
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    const std::string dir = path_list.substr(start, end - start);
    start = end + 1;
    // An empty element of PATH stands for the current directory.
    if (IsExecutable((dir.empty() ? "." : dir) + "/" + name)) return true;
  }
  return false;
}

// The program a configured driver command runs: its first word, in single
// quotes or plain.
std::string ProgramOf(const std::string& command) {
  const size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  if (command[start] == '\'') {
    const size_t end = command.find('\'', start + 1);
    // For '/a b/d' %O the quotes stand at 0 and 7, and the 6 characters between them are /a b/d.
    // Without a closing quote the rest of the command is taken.
    return command.substr(start + 1, end == std::string::npos ? end : end - start - 1);
  }
  const size_t end = command.find_first_of(" \t", start);
  return command.substr(start, end == std::string::npos ? end : end - start);
}

// The driver's command for git's configuration: by name where it is on
// PATH, else by the path of the one installed beside this program.
std::string DriverCommand() {
  if (Runnable("lorvex-merge-driver")) return kDriverCommand;
  char self[PATH_MAX + 1] = {};
  // readlink writes no terminating NUL, so the string is built from the length it returns.
  const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
  if (n > 0) {
    const std::string beside =
        DirName(std::string(self, static_cast<size_t>(n))) + "/lorvex-merge-driver";
    // git gives the command to a shell, so a path with a space must be quoted; the placeholders
    // stay outside the quotes.
    if (IsExecutable(beside)) return ShellWord(beside) + " %O %A %B %P";
  }
  // The bare name is returned even though neither place has the program. The Runnable check in Run
  // stops a later sync if it is still not found then.
  return kDriverCommand;
}

// A text that stands twice in one list: what the driver leaves of a
// conflict. Empty when there is none.
std::string TwiceIn(const Root& root) {
  const std::pair<const char*, const std::vector<Todo>*> lists[] = {
      {"todo", &root.todo}, {"scheduled", &root.scheduled}, {"done", &root.done}};
  for (const auto& [name, list] : lists) {
    std::set<std::string_view> seen;
    for (const Todo& t : *list) {
      if (!seen.insert(t.todo).second) {
        return "\"" + EscapeControls(t.todo) + "\" stands twice in " + name;
      }
    }
  }
  return "";
}

// One run over one target. An object serves a single Run, because Locate appends to names_ and
// nothing resets fetched_ or the counters. The options are held by reference and must outlive the
// object.
class Syncer {
 public:
  // Both Git objects point at the current directory only until Locate replaces them.
  explicit Syncer(const SyncOptions& options) : options_(options), here_("."), top_(".") {}

  Error Run(SyncStatus* status);

 private:
  // The lists' names as the user sees them: beside the directory -f names.
  std::string Shown(const std::vector<std::string>& names) const {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names) {
      // The directory is left out when it is ".", so that a list in the current directory shows as
      // a.yaml and not as ./a.yaml.
      shown.push_back(here_.dir() == "." ? name : here_.dir() + "/" + name);
    }
    return Join(shown);
  }

  Error Locate(bool* found);
  Error CheckDriver(bool* config_ok, std::vector<std::string>* uncovered);
  std::string PatternForLists() const;
  Error Setup(bool config_ok, const std::vector<std::string>& uncovered);
  void TellSetup(bool config_ok, const std::vector<std::string>& uncovered) const;
  Error Exists(const std::string& git_path, bool* exists) const;
  Error Unmerged(std::vector<std::string>* lists, std::vector<std::string>* others) const;
  Error ListsNeedingAHand(bool in_conflict, bool* stop);
  Error RefreshLists();
  Error CommitLists(bool merging, bool rebasing, SyncStatus* status, bool* stop);
  Error ChangedLists(std::vector<std::string>* changed) const;
  Error Integrate(const std::string& upstream, size_t* pulled, SyncStatus* status, bool* stop);
  Error StoppedAtConflict(SyncStatus* status);
  void Summary(const std::string& text) const;
  Error FindUpstream();
  Error Fetch(bool* reached);
  Error AttributesOfUpstream(std::vector<std::string>* uncovered);
  std::vector<std::string> WithAttributes(std::vector<std::string> args) const;

  const SyncOptions& options_;
  Git here_;  // in the directory that holds the lists
  Git top_;   // in the top of the work tree
  // In the same order as names_, which Locate fills from these.
  std::vector<Target> targets_;
  std::vector<std::string> names_;  // the lists, relative to here_
  std::string prefix_;              // here_ relative to the top, "" or ending in "/"
  // Whether the target is a directory, which decides between a wildcard and a single name in
  // PatternForLists.
  bool directory_ = false;
  // Commits of the upstream that HEAD lacked. It is set before the merge starts, so that the
  // summary of a merge stopped by conflicts can give it.
  size_t pulled_ = 0;
  // Commits to push. A dry run also counts the commit that it would have made.
  size_t pushed_ = 0;
  // Set once this run has made a commit; it picks the wording of the messages that say what became
  // of the lists.
  bool committed_ = false;
  // The branch and its upstream: the remote and the branch there; empty
  // when there is none.
  std::string branch_, remote_, merge_ref_;
  bool fetched_ = false;
  bool reached_ = true;         // whether the fetch reached the remote
  std::string driver_program_;  // what the configured driver command runs
  // The attributes file that gives the lists their merge attribute from
  // the upstream's .gitattributes, before the merge brings that file here;
  // empty when this work tree's own attributes do.
  std::string attributes_file_;
};

// Reads the branch and its upstream from git's configuration, so a configured upstream is found
// even before any fetch has created its remote-tracking ref. Run calls it twice, since HEAD is
// detached while a rebase waits, and so the former values are cleared first.
Error Syncer::FindUpstream() {
  GitResult r;
  if (Error e = here_.Run({"symbolic-ref", "-q", "--short", "HEAD"}, GitOutput::kProbe, &r);
      !e.ok()) {
    return e;
  }
  branch_ = r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "";
  remote_.clear();
  merge_ref_.clear();
  // A detached HEAD is no error here: all three fields stay empty, and Run explains it after a
  // waiting rebase has had its chance to end.
  if (branch_.empty()) return Error();
  // For the branch main the keys are branch.main.remote and branch.main.merge. An unset key leaves
  // its field empty, which Run takes for a missing upstream.
  for (auto [key, value] : {std::pair{".remote", &remote_}, std::pair{".merge", &merge_ref_}}) {
    if (Error e = here_.Run({"config", "--get", "branch." + branch_ + key}, GitOutput::kProbe, &r);
        !e.ok()) {
      return e;
    }
    if (r.status == 0) *value = r.out.substr(0, r.out.find('\n'));
  }
  return Error();
}

// Fetches from the upstream's remote once a run; a dry run fetches nothing
// and goes by what git knows.
Error Syncer::Fetch(bool* reached) {
  if (!fetched_ && !options_.dry) {
    GitResult r;
    if (Error e = here_.Run({"fetch", remote_}, GitOutput::kPassThrough, &r); !e.ok()) return e;
    // git's failure is kept as an answer and not returned as an error, so that Run can still end
    // well with the lists committed locally. fetched_ is set either way, so an unreachable remote
    // is tried once. In a dry run reached_ keeps its initial true.
    reached_ = r.status == 0;
    fetched_ = true;
  }
  *reached = reached_;
  return Error();
}

// A clone that has not pulled the commit adding the lists' .gitattributes
// line yet would merge them as text: git takes the attributes of this work
// tree, not those the merge brings. Where the upstream's .gitattributes
// covers the lists, the merge is given those attributes (with the user's
// own attributes file) through core.attributesFile.
Error Syncer::AttributesOfUpstream(std::vector<std::string>* uncovered) {
  if (remote_.empty() || merge_ref_.empty()) return Error();
  bool reached = false;
  // When the remote is not reached, uncovered stays as it was and Run goes on to tell the user how
  // to register the driver.
  if (Error e = Fetch(&reached); !e.ok() || !reached) return e;
  GitResult r;
  // Reads the file out of the upstream's commit, without a checkout. The status is not 0 where the
  // upstream has no such file or its ref is not known.
  if (Error e = top_.Run({"show", "@{upstream}:.gitattributes"}, GitOutput::kProbe, &r); !e.ok()) {
    return e;
  }
  if (r.status != 0) return Error();
  std::string upstream_attributes = std::move(r.out);
  std::string own;
  // The setting given to the merge replaces the user's own, so the content of that file has to be
  // carried over. --type=path makes git expand a leading ~.
  if (Error e = here_.Run({"config", "--type=path", "--get", "core.attributesFile"},
                          GitOutput::kProbe, &r);
      !e.ok()) {
    return e;
  }
  if (r.status == 0) {
    r.out = r.out.substr(0, r.out.find('\n'));
    // A configured file that does not exist counts as empty.
    if (Error e = listfile::ReadWholeFile(r.out, &own); !e.ok() && !e.Is(ENOENT)) return e;
    // Keeps the user's last line from running into the first line of the upstream's attributes.
    if (!own.empty() && !own.ends_with('\n')) own += '\n';
  }
  std::string path;
  if (Error e = here_.Output({"rev-parse", "--git-path", "lorvex-sync-attributes"}, &path);
      !e.ok()) {
    return e;
  }
  // git answers relative to the directory it ran in, so a relative path needs that directory in
  // front before this process can open it.
  if (!path.starts_with("/")) path = here_.dir() + "/" + path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  // The upstream's lines go last because, in an attributes file, the later matching line wins.
  if (Error e = listfile::WriteAndClose(fd, own + upstream_attributes, path); !e.ok()) return e;
  // From here on WithAttributes passes this file to git. It must be set before CheckDriver runs
  // again, so that uncovered is worked out from the attributes that the merge will see. The new
  // config_ok is dropped: the caller has that answer already.
  attributes_file_ = path;
  bool config_ok = false;
  return CheckDriver(&config_ok, uncovered);
}

std::vector<std::string> Syncer::WithAttributes(std::vector<std::string> args) const {
  if (attributes_file_.empty()) return args;
  // Options of git itself must stand before the subcommand: {"merge", "--no-edit", ...} becomes
  // {"-c", "core.attributesFile=...", "merge", "--no-edit", ...}.
  args.insert(args.begin(), {"-c", "core.attributesFile=" + attributes_file_});
  return args;
}

// Has three endings: found is true; found is false without an error, when the directory is in no
// work tree and that has been logged; or an error.
Error Syncer::Locate(bool* found) {
  *found = false;
  const std::string& file = options_.file;
  if (file == "-") {
    return Error::New("-f -: lorvex-sync syncs list files in a git work tree, not standard input");
  }
  struct stat st;
  // A path that does not exist is treated as a file, so only its directory has to be there.
  directory_ = ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const std::string dir = directory_ ? file : DirName(file);
  if (::stat(dir.c_str(), &st) != 0) return Error::FromErrno("stat", dir, errno);
  targets_ = ResolveTargets(file);
  for (const Target& t : targets_) names_.push_back(BaseName(t.path()));
  here_ = Git(dir);
  GitResult r;
  if (Error e = here_.Run({"rev-parse", "--show-toplevel"}, GitOutput::kCapture, &r); !e.ok()) {
    return e;
  }
  if (r.status != 0) {
    Log(dir + " is not in a git work tree: lorvex-sync syncs lists kept in a git repository");
    return Error();
  }
  // Takes off the one line feed that git adds, and nothing else of the directory's name.
  if (r.out.ends_with('\n')) r.out.pop_back();
  top_ = Git(r.out);
  // From the subdirectory lists this gives "lists/", and from the top an empty string, so prefix_
  // + name is a path as git's index knows it.
  if (Error e = here_.Output({"rev-parse", "--show-prefix"}, &prefix_); !e.ok()) return e;
  *found = true;
  return Error();
}

// Answers the two halves of the registration separately, because they live apart: the command in
// git's configuration, the merge attribute in the repository. Setup and TellSetup deal with just
// the half that is wanting. A command of blanks alone counts as not set.
Error Syncer::CheckDriver(bool* config_ok, std::vector<std::string>* uncovered) {
  GitResult r;
  if (Error e = here_.Run({"config", "--get", "merge.lorvex.driver"}, GitOutput::kProbe, &r);
      !e.ok()) {
    return e;
  }
  *config_ok = r.status == 0 && r.out.find_first_not_of(" \t\n") != std::string::npos;
  driver_program_ = *config_ok ? ProgramOf(r.out.substr(0, r.out.find('\n'))) : "";
  uncovered->clear();
  if (names_.empty()) return Error();
  std::vector<std::string> args = WithAttributes({"check-attr", "-z", "merge", "--"});
  args.insert(args.end(), names_.begin(), names_.end());
  std::string out;
  if (Error e = here_.Output(args, &out); !e.ok()) return e;
  const std::vector<std::string> pieces = SplitNul(out);
  // The pieces come in threes: path, attribute, value, such as "a.yaml", "merge", "lorvex". The
  // bound i + 2 keeps an incomplete group from being read.
  for (size_t i = 0; i + 2 < pieces.size(); i += 3) {
    if (pieces[i + 2] != "lorvex") uncovered->push_back(BaseName(pieces[i]));
  }
  return Error();
}

// The .gitattributes pattern for the lists: the file itself, or the
// directory's YAML files (all its files when some list has another name).
std::string Syncer::PatternForLists() const {
  if (!directory_) return AttributesPattern(prefix_ + BaseName(options_.file));
  for (const std::string& name : names_) {
    if (!name.ends_with(".yaml")) return AttributesPattern(prefix_ + "*");
  }
  return AttributesPattern(prefix_ + "*.yaml");
}

// Expects something to be amiss: config_ok false or uncovered not empty. It only logs, giving a
// command for each half that is wanting.
void Syncer::TellSetup(bool config_ok, const std::vector<std::string>& uncovered) const {
  std::string why = config_ok ? "no merge=lorvex attribute in .gitattributes for " + Join(uncovered)
                              : "git config merge.lorvex.driver is not set";
  if (!config_ok && !uncovered.empty()) {
    why += ", and no merge=lorvex attribute in .gitattributes for " + Join(uncovered);
  }
  std::string text = "lorvex-merge-driver is not registered for the lists (" + why +
                     "): git would merge them as text and leave conflict markers in them; "
                     "register it:";
  if (!config_ok) {
    text += std::string("\n  git config --global merge.lorvex.driver \"") + kDriverCommand + "\"";
  }
  if (!uncovered.empty()) {
    // The line is quoted twice, for two readers: AttributesPattern quotes the pattern for git,
    // then ShellWord quotes the whole line for the shell that runs echo.
    text += "\n  cd " + ShellWord(top_.dir()) + " && echo " +
            ShellWord(PatternForLists() + " merge=lorvex") +
            " >> .gitattributes && git add .gitattributes && git commit -m " +
            ShellWord(kAttributesMessage);
  }
  text += "\n  or run lorvex-sync -setup, which does this";
  Log(text);
}

// Does only the half that is wanting, so running it again after a success changes nothing.
Error Syncer::Setup(bool config_ok, const std::vector<std::string>& uncovered) {
  if (config_ok && uncovered.empty()) {
    Log("lorvex-merge-driver is registered for the lists already: nothing to set up");
    return Error();
  }
  if (!config_ok) {
    const std::vector<std::string> args = {"config", "--global", "merge.lorvex.driver",
                                           DriverCommand()};
    if (options_.dry) {
      Log("would run " + CommandLine(args));
    } else {
      if (Error e = here_.Call(args); !e.ok()) return e;
      Log("registered the merge driver on this machine: " + CommandLine(args));
    }
  }
  if (uncovered.empty()) return Error();
  const std::string line = PatternForLists() + " merge=lorvex";
  const std::string attributes = top_.dir() + "/.gitattributes";
  if (options_.dry) {
    Log("would add the line " + line + " to " + attributes + " and commit it (\"" +
        kAttributesMessage + "\")");
    return Error();
  }
  std::string former;
  // A missing file reads as empty and is created by the open below.
  if (Error e = listfile::ReadWholeFile(attributes, &former); !e.ok() && !e.Is(ENOENT)) return e;
  const int fd = ::open(attributes.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Error::FromErrno("open", attributes, errno);
  // The line feed in front is needed when the last line lacks its own; otherwise the new pattern
  // would be glued to that line.
  const std::string text = (former.empty() || former.ends_with('\n') ? "" : "\n") + line + "\n";
  if (Error e = listfile::WriteAndClose(fd, text, attributes); !e.ok()) return e;
  // The add comes first because git refuses to commit a named path that it does not track yet.
  if (Error e = top_.Call({"add", "--", ".gitattributes"}); !e.ok()) return e;
  // Naming the path keeps whatever else the user has staged out of this commit.
  if (Error e = top_.Call({"commit", "-q", "-m", kAttributesMessage, "--", ".gitattributes"});
      !e.ok()) {
    return e;
  }
  Log("added the line " + line + " to " + attributes + " and committed it");
  return Error();
}

// Asks git for the path instead of joining it to .git, which in a linked work tree is a file and
// not a directory.
Error Syncer::Exists(const std::string& git_path, bool* exists) const {
  std::string path;
  if (Error e = here_.Output({"rev-parse", "--git-path", git_path}, &path); !e.ok()) return e;
  if (!path.starts_with("/")) path = here_.dir() + "/" + path;
  struct stat st;
  *exists = ::stat(path.c_str(), &st) == 0;
  return Error();
}

// The files git holds unmerged: the lists (by their names here) and the
// others (relative to the top).
Error Syncer::Unmerged(std::vector<std::string>* lists, std::vector<std::string>* others) const {
  lists->clear();
  others->clear();
  std::string out;
  if (Error e = top_.Output({"diff", "--name-only", "-z", "--diff-filter=U"}, &out); !e.ok()) {
    return e;
  }
  for (const std::string& path : SplitNul(out)) {
    bool list = false;
    for (const std::string& name : names_) {
      // git prints these paths relative to the top, so lists/a.yaml matches the name a.yaml under
      // the prefix lists/.
      if (path == prefix_ + name) {
        lists->push_back(name);
        list = true;
        break;
      }
    }
    if (!list) others->push_back(path);
  }
  return Error();
}

// Stops at lists that hold git's conflict markers and, while a merge or
// rebase waits for its conflicts, at lists that still hold both versions
// of one and at files that are no lists.
Error Syncer::ListsNeedingAHand(bool in_conflict, bool* stop) {
  *stop = false;
  // Outside a merge or rebase both stay empty, and the loop over the targets then looks for
  // conflict markers alone. Problems are logged one after another before the method returns, so
  // the user sees them together.
  std::vector<std::string> unmerged, others;
  if (in_conflict) {
    if (Error e = Unmerged(&unmerged, &others); !e.ok()) return e;
    for (const std::string& other : others) {
      Log(other + " is no list of " + options_.file +
          " and is not merged yet: resolve it with git (edit it, then git add " + ShellWord(other) +
          "), then run lorvex-sync again");
      *stop = true;
    }
  }
  for (const Target& t : targets_) {
    std::string content;
    bool gone = false;
    Error e = ReadList(t.path(), t.entry() ? ReadAs::kEntry : ReadAs::kFile, &content, &gone);
    // A list that has gone needs no hand.
    if (e.Is(ENOENT) || gone) continue;
    if (!e.ok()) return e;
    // Looked for outside a merge too, since CommitLists would otherwise commit the markers and Run
    // would push them.
    if (const size_t line = ConflictMarkerLine(content); line != 0) {
      Log(t.path() + " holds git's conflict markers from line " + std::to_string(line) +
          ": git merged it as text, without lorvex-merge-driver\n  keep the lines you want and "
          "delete the marker lines (<<<<<<<, =======, >>>>>>>) in an editor, then run "
          "lorvex-sync again");
      *stop = true;
      continue;
    }
    const std::string name = BaseName(t.path());
    bool is_unmerged = false;
    for (const std::string& u : unmerged) is_unmerged = is_unmerged || u == name;
    if (!is_unmerged) continue;
    // A merge that did not run the driver leaves this machine's version
    // alone in the file: adding it would drop the other's changes.
    GitResult stage2, stage3;
    // The index keeps the two sides of an unmerged file as stages 2 and 3. A status other than 0
    // means that one side has no such file, as when it was deleted there.
    if (Error se = top_.Run({"show", ":2:" + prefix_ + name}, GitOutput::kProbe, &stage2);
        !se.ok()) {
      return se;
    }
    if (Error se = top_.Run({"show", ":3:" + prefix_ + name}, GitOutput::kProbe, &stage3);
        !se.ok()) {
      return se;
    }
    // The file must equal stage 2 byte for byte while stage 3 differs from it. Where the two sides
    // are the same, no change could be lost.
    if (stage2.status == 0 && stage3.status == 0 && content == stage2.out &&
        stage2.out != stage3.out) {
      Log(t.path() +
          " holds one side's version alone: git did not merge it with "
          "lorvex-merge-driver (was it not found?)\n  start the merge again: git merge --abort "
          "(or git rebase --abort), then run lorvex-sync again");
      *stop = true;
      continue;
    }
    Root root;
    if (Error pe = ParseRoot(content, &root); !pe.ok()) continue;  // the refresh says why
    // The driver leaves both versions in the list, so a text that still stands twice shows that
    // the user has not chosen yet.
    if (const std::string twice = TwiceIn(root); !twice.empty()) {
      Log(t.path() + ": " + twice +
          ": both versions of a conflict are still there\n  keep the one you want with lorvex "
          "-e, then run lorvex-sync again");
      *stop = true;
    }
  }
  return Error();
}

// The refresh of a display: each list read under its lock, its due items
// moved back to todo and, where any moved, logged and rewritten.
Error Syncer::RefreshLists() {
  for (const Target& t : targets_) {
    const std::string& path = t.path();
    Error e = companion::ChangeList(path, false, options_.dry, [&](Root& root) {
      // The size before and after tells whether anything moved: with 5 scheduled and 2 of them
      // due, 3 remain and the list is written. With none due it is left alone.
      const size_t scheduled = root.scheduled.size();
      root.MoveScheduledToTodo();
      if (root.scheduled.size() == scheduled) return companion::Write::kNo;
      Log((options_.dry ? "would refresh " : "refreshing ") + path);
      return companion::Write::kYes;
    });
    // An entry removed since the listing is no list any more.
    if (t.entry() && e.Is(ENOENT)) continue;
    if (!e.ok()) return e;
  }
  return Error();
}

// The lists that differ from what HEAD holds, untracked ones included.
Error Syncer::ChangedLists(std::vector<std::string>* changed) const {
  changed->clear();
  // With no names after "--", git status would report on the whole work tree.
  if (names_.empty()) return Error();
  // With -z a rename would put its second path in a piece of its own, which the loop below would
  // take for another entry; --no-renames prevents that.
  std::vector<std::string> args = {"status",       "--porcelain", "-z", "--untracked-files=all",
                                   "--no-renames", "--"};
  args.insert(args.end(), names_.begin(), names_.end());
  std::string out;
  if (Error e = here_.Output(args, &out); !e.ok()) return e;
  for (const std::string& entry : SplitNul(out)) {
    // An entry is two status letters, a space and the path: " M lists/a.yaml" gives lists/a.yaml
    // from position 3, and then a.yaml.
    if (entry.size() > 3) changed->push_back(BaseName(entry.substr(3)));
  }
  return Error();
}

// Commits in one of three ways: concluding a waiting merge, continuing a waiting rebase, or making
// a commit of the changed lists. stop is set only when the continued rebase halts again.
// ListsNeedingAHand must have passed the lists before, because adding them marks their conflicts
// as resolved.
Error Syncer::CommitLists(bool merging, bool rebasing, SyncStatus* status, bool* stop) {
  *stop = false;
  std::vector<std::string> changed;
  if (Error e = ChangedLists(&changed); !e.ok()) return e;
  const std::string message = "lists synced from " + Host();
  if (options_.dry) {
    if (merging || rebasing) {
      Log(std::string("would commit the resolution and ") +
          (merging ? "conclude the merge" : "continue the rebase"));
    } else if (!changed.empty()) {
      Log("would commit " + Shown(changed) + " (\"" + message + "\")");
      // Run counts commits with rev-list, which cannot see one that was not made, so it is added
      // here.
      ++pushed_;
    }
    return Error();
  }
  if (!changed.empty() || merging || rebasing) {
    std::vector<std::string> add = {"add", "--"};
    add.insert(add.end(), names_.begin(), names_.end());
    if (Error e = here_.Call(add); !e.ok()) return e;
  }
  if (merging) {
    // Names no paths, since git refuses a partial commit during a merge; whatever is staged goes
    // into the merge commit.
    if (Error e = top_.Call({"commit", "-q", "--no-edit"}); !e.ok()) return e;
    Log("committed the resolution of the merge");
    committed_ = true;
    return Error();
  }
  if (rebasing) {
    GitResult r;
    // Makes the program true the editor, which exits at once and so accepts the commit message
    // unchanged instead of waiting for the user.
    if (Error e = top_.Run({"-c", "core.editor=true", "rebase", "--continue"},
                           GitOutput::kPassThrough, &r);
        !e.ok()) {
      return e;
    }
    if (r.status != 0) {
      *stop = true;
      std::vector<std::string> lists, others;
      if (Error e = Unmerged(&lists, &others); !e.ok()) return e;
      // With nothing unmerged the rebase failed for another reason, and the advice on conflicts
      // would mislead.
      if (lists.empty() && others.empty()) {
        return Error::New("git rebase --continue: exit status " + std::to_string(r.status));
      }
      return StoppedAtConflict(status);
    }
    Log("committed the resolution and continued the rebase");
    committed_ = true;
    return Error();
  }
  if (changed.empty()) return Error();
  // Only the changed lists are named, so other staged files stay out of the commit. A new list can
  // be named because the add above has made it tracked.
  std::vector<std::string> commit = {"commit", "-q", "-m", message, "--"};
  commit.insert(commit.end(), changed.begin(), changed.end());
  if (Error e = here_.Call(commit); !e.ok()) return e;
  Log("committed " + Shown(changed) + ": " + message);
  committed_ = true;
  return Error();
}

// Logs the conflicts git stopped at and how to finish; the driver named
// each one as git ran it.
Error Syncer::StoppedAtConflict(SyncStatus* status) {
  // Serves a stopped merge or rebase from Integrate and a continued rebase from CommitLists.
  // Conflicts are an outcome and not an error: the status says kConflicts and the Error is empty.
  std::vector<std::string> lists, others;
  if (Error e = Unmerged(&lists, &others); !e.ok()) return e;
  std::vector<std::string> kept;
  kept.reserve(lists.size() + others.size());
  for (const std::string& name : lists) {
    kept.push_back(here_.dir() == "." ? name : here_.dir() + "/" + name);
  }
  if (!kept.empty()) {
    Log("conflicts kept in " + Join(kept) +
        ": both versions of each conflicting item stand in the list, as the lines above name "
        "them\n  to finish: keep one version of each with lorvex -e, then run lorvex-sync "
        "again, which commits the resolution");
  }
  for (const std::string& other : others) {
    Log(other + " is no list and is not merged: resolve it with git (edit it, then git add " +
        ShellWord(other) + "), then run lorvex-sync again");
    kept.push_back(other);
  }
  // For a continued rebase pulled_ is still 0, because CommitLists runs before Integrate.
  Summary(Count(pulled_, "commit", "commits") + " pulled, " + std::to_string(pushed_) +
          " pushed, conflicts kept in " + Join(kept));
  *status = kConflicts;
  return Error();
}

// Brings the upstream in as the user's pull settings ask, by a merge or a rebase. It relies on an
// earlier Fetch and contacts no remote itself.
Error Syncer::Integrate(const std::string& upstream, size_t* pulled, SyncStatus* status,
                        bool* stop) {
  *stop = false;
  std::string count;
  // Counts the commits that the upstream has and HEAD lacks. With 0 there is nothing to bring in,
  // even if HEAD is ahead.
  if (Error e = here_.Output({"rev-list", "--count", "HEAD.." + upstream}, &count); !e.ok()) {
    return e;
  }
  *pulled = std::strtoul(count.c_str(), nullptr, 10);
  if (*pulled == 0) return Error();
  std::string branch;
  GitResult r;
  if (Error e = here_.Run({"symbolic-ref", "-q", "--short", "HEAD"}, GitOutput::kProbe, &r);
      !e.ok()) {
    return e;
  }
  branch = r.out.substr(0, r.out.find('\n'));
  std::string how;
  // The branch's own setting comes first, and the first key that is set decides:
  // branch.main.rebase = false gives a merge even where pull.rebase is true.
  for (const std::string& key : {"branch." + branch + ".rebase", std::string("pull.rebase")}) {
    if (Error e = here_.Run({"config", "--get", key}, GitOutput::kProbe, &r); !e.ok()) return e;
    if (r.status == 0) {
      how = r.out.substr(0, r.out.find('\n'));
      break;
    }
  }
  const bool merges = how == "merges" || how == "m";
  // The interactive values choose a plain rebase, as no --interactive is added to the arguments.
  const bool rebase = merges || how == "true" || how == "yes" || how == "on" || how == "1" ||
                      how == "interactive" || how == "i";
  std::vector<std::string> args;
  if (rebase) {
    // A rebase refuses to start over uncommitted changes; --autostash sets those of other files
    // aside and puts them back afterwards.
    args = {"rebase", "--autostash"};
    if (merges) args.emplace_back("--rebase-merges");
    args.push_back(upstream);
  } else {
    args = {"merge", "--no-edit", upstream};
  }
  const std::string what = Count(*pulled, "commit", "commits") + " of " + upstream;
  if (options_.dry) {
    Log("would " + std::string(rebase ? "rebase onto " : "merge ") + what);
    return Error();
  }
  if (Error e = top_.Run(WithAttributes(args), GitOutput::kPassThrough, &r); !e.ok()) return e;
  if (r.status == 0) return Error();
  std::vector<std::string> lists, others;
  if (Error e = Unmerged(&lists, &others); !e.ok()) return e;
  // A failure without unmerged files is an error, such as a merge that git would not start. The
  // message shows args without the attributes option, which only the call above received.
  if (lists.empty() && others.empty()) {
    return Error::New(CommandLine(args) + ": exit status " + std::to_string(r.status));
  }
  *stop = true;
  return StoppedAtConflict(status);
}

void Syncer::Summary(const std::string& text) const {
  // Flushes every open output stream first, so that text still buffered comes out before the
  // summary.
  std::fflush(nullptr);
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The status starts as kStopped, so a return that sets nothing else reports a run that could not
// go on. kSynced and kConflicts are set only where the run gets that far.
Error Syncer::Run(SyncStatus* status) {
  *status = kStopped;
  bool found = false;
  if (Error e = Locate(&found); !e.ok() || !found) return e;
  bool config_ok = false;
  std::vector<std::string> uncovered;
  if (Error e = CheckDriver(&config_ok, &uncovered); !e.ok()) return e;
  if (Error e = FindUpstream(); !e.ok()) return e;
  // Lists that this work tree's attributes do not cover may still be covered by the upstream's.
  // This needs FindUpstream before it and may fetch early; the later Fetch then does nothing.
  if (!uncovered.empty()) {
    if (Error e = AttributesOfUpstream(&uncovered); !e.ok()) return e;
  }
  // Setup comes before the checks that would stop for a missing registration, and the run ends
  // with it: no list is synced.
  if (options_.setup) {
    if (Error e = Setup(config_ok, uncovered); !e.ok()) return e;
    *status = kSynced;
    return Error();
  }
  if (!config_ok || !uncovered.empty()) {
    TellSetup(config_ok, uncovered);
    return Error();
  }
  // git runs the command through a shell: one that finds no driver fails
  // every list merge, leaving this machine's version alone in the file.
  if (!Runnable(driver_program_)) {
    Log("the merge driver's command runs " + driver_program_ +
        ", which is not found: git would report every merge of a list as a conflict and keep "
        "only this machine's version\n  install lorvex-merge-driver on PATH, or give its full "
        "path: git config --global merge.lorvex.driver \"/path/to/lorvex-merge-driver %O %A %B "
        "%P\"");
    return Error();
  }

  bool merging = false, rebasing = false, rebasing_apply = false;
  {
    GitResult r;
    // MERGE_HEAD resolves only while a merge waits to be concluded.
    if (Error e = here_.Run({"rev-parse", "-q", "--verify", "MERGE_HEAD"}, GitOutput::kProbe, &r);
        !e.ok()) {
      return e;
    }
    merging = r.status == 0;
  }
  // git keeps a waiting rebase in one of two directories, depending on how it applies the commits,
  // so either one counts.
  if (Error e = Exists("rebase-merge", &rebasing); !e.ok()) return e;
  if (Error e = Exists("rebase-apply", &rebasing_apply); !e.ok()) return e;
  rebasing = rebasing || rebasing_apply;

  bool stop = false;
  // Must come before the refresh and the commit, which would rewrite unresolved lists or record
  // them as resolved.
  if (Error e = ListsNeedingAHand(merging || rebasing, &stop); !e.ok()) return e;
  if (stop) {
    *status = kConflicts;
    return Error();
  }
  // Refreshing before the commit puts the moved items into the same commit as the user's changes.
  if (Error e = RefreshLists(); !e.ok()) return e;
  // When stop is set, StoppedAtConflict has already set the status and printed the summary.
  if (Error e = CommitLists(merging, rebasing, status, &stop); !e.ok() || stop) return e;

  // A rebase that was continued above is on its branch again.
  if (Error e = FindUpstream(); !e.ok()) return e;
  if (branch_.empty()) {
    Log("HEAD is detached: check out the branch the lists are kept on (git switch BRANCH), "
        "then run lorvex-sync again");
    return Error();
  }
  const std::string& branch = branch_;
  const std::string& remote = remote_;
  const std::string& merge_ref = merge_ref_;
  GitResult r;
  const std::string locally =
      committed_ ? "the lists are committed locally" : "the lists stay as they are here";
  if (remote.empty() || merge_ref.empty()) {
    std::string remotes;
    if (Error e = here_.Output({"remote"}, &remotes); !e.ok()) return e;
    if (remotes.empty()) {
      Log("no remote to sync with: " + locally);
    } else {
      Log(branch + " has no upstream branch: " + locally +
          "; to sync them, push it once with "
          "git push -u " +
          remotes.substr(0, remotes.find('\n')) + " " + branch);
    }
    // Having no upstream counts as synced: the local commit is all that can be done.
    Summary(std::string(options_.dry ? "dry run: " : "") + "0 commits pulled, 0 pushed: no remote");
    *status = kSynced;
    return Error();
  }

  bool reached = false;
  if (Error e = Fetch(&reached); !e.ok()) return e;
  if (options_.dry) {
    Log("would fetch from " + remote);
  } else if (!reached) {
    Log("cannot reach " + remote + ": " + locally +
        "; run lorvex-sync again once it can be reached");
    // An unreachable remote is no failure either. The commit stays here, and a later run counts
    // and pushes it.
    Summary("0 commits pulled, 0 pushed: " + remote + " not reached");
    *status = kSynced;
    return Error();
  }
  if (Error e = here_.Run({"rev-parse", "-q", "--verify", "@{upstream}"}, GitOutput::kProbe, &r);
      !e.ok()) {
    return e;
  }
  // The upstream may be configured while its ref is missing, as with a branch that was never
  // pushed. Then there is nothing to merge, and every commit of HEAD counts as one to push.
  const bool upstream_known = r.status == 0;
  if (upstream_known) {
    if (Error e = Integrate("@{upstream}", &pulled_, status, &stop); !e.ok() || stop) return e;
  }
  std::string count;
  if (Error e = here_.Output({"rev-list", "--count", upstream_known ? "@{upstream}..HEAD" : "HEAD"},
                             &count);
      !e.ok()) {
    return e;
  }
  // Counted after Integrate, so that a merge commit made there is included. In a dry run 2
  // unpushed commits and the one CommitLists would make give 3.
  pushed_ += std::strtoul(count.c_str(), nullptr, 10);
  if (pushed_ > 0) {
    // The full target is spelled out, so the push goes to the upstream branch even where the local
    // branch has another name.
    const std::vector<std::string> push = {"push", remote, "HEAD:" + merge_ref};
    if (options_.dry) {
      Log("would push " + Count(pushed_, "commit", "commits") + " to " + remote);
    } else if (Error e = here_.Call(push); !e.ok()) {
      // The push comes last, so its failure leaves the local commits in place and another run can
      // send them.
      return Error::Wrap(e.text() + ": " + locally + "; run lorvex-sync again", e);
    }
  }
  Summary(std::string(options_.dry ? "dry run: " : "") + Count(pulled_, "commit", "commits") +
          (options_.dry ? " to pull, " : " pulled, ") + std::to_string(pushed_) +
          (options_.dry ? " to push, nothing changed" : " pushed, no conflicts"));
  *status = kSynced;
  return Error();
}

}  // namespace

// The syncer lives only for this call, so its reference to options stays valid.
Error Sync(const SyncOptions& options, SyncStatus* status) {
  Syncer syncer(options);
  return syncer.Run(status);
}

// Both lambdas share options: the first ties the flags to its fields, and the second reads them
// once the flags are parsed.
int Main(int argc, char** argv) {
  SyncOptions options;
  return companion::Main(
      argc, argv,
      [&](FlagSet& flags) {
        companion::RegisterTarget(flags, &options.file);
        flags.Bool("dry", false, "dry run: say what would be done and change nothing",
                   &options.dry);
        flags.Bool("setup", false,
                   "register the merge driver: git config --global on this machine, "
                   ".gitattributes in the repository",
                   &options.setup);
      },
      [&](const FlagSet& flags, companion::Status* status) {
        if (!flags.args().empty()) {
          Log("ignoring " + Join(flags.args()) + ": lorvex-sync reads nothing after its options");
        }
        // The cast below passes the number on unchanged, so the values of SyncStatus must agree
        // with those of companion::Status.
        SyncStatus synced = kStopped;
        Error e = Sync(options, &synced);
        *status = static_cast<companion::Status>(synced);
        return e;
      });
}

}  // namespace lorvex::sync
