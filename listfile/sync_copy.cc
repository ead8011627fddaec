/*
 * Recognises a syncer's conflict copy by its file name alone and logs a ready command that folds
 * it back. Two parsers try a name in turn; each cuts out the syncer's part and puts the extension
 * back to rebuild the original's name. The logging functions and the check of a single pair build
 * on that result, and the disk serves to list a directory and to leave out the copy already being
 * folded in.
 */
#include "listfile/sync_copy.h"

#include <sys/stat.h>

#include "listfile/files.h"
#include "listfile/fs.h"
#include "listfile/log.h"
#include "lorvex/ascii.h"

namespace lorvex::listfile {
namespace {

// Whether `s` is not empty and every byte passes `ok`.
bool AllOf(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!ok(c)) return false;
  }
  return true;
}

bool Digit(char c) { return IsAsciiDigit(c); }
bool DeviceChar(char c) { return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z'); }

// Splits "X.EXT" at its last dot after `from`; "" when there is none.
std::string_view ExtensionOf(std::string_view name, size_t from) {
  // A dot before `from` belongs to NAME or to the mark itself, so a copy without an extension
  // gives "" here.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < from) return {};
  return name.substr(dot);
}

// NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE[.EXT]
bool SyncthingCopy(std::string_view name, ConflictCopy* copy) {
  constexpr std::string_view kMark = ".sync-conflict-";
  const size_t at = name.find(kMark);
  if (at == std::string_view::npos || at == 0) return false;
  const size_t start = at + kMark.size();
  const std::string_view ext = ExtensionOf(name, start);
  const std::string_view stamp = name.substr(start, name.size() - start - ext.size());
  // 17 is 8 digits, a dash, 6 digits, a dash and at least one device character; checked first, it
  // keeps the indexes and substr calls in range.
  if (stamp.size() < 17 || stamp[8] != '-' || stamp[15] != '-') return false;
  if (!AllOf(stamp.substr(0, 8), Digit) || !AllOf(stamp.substr(9, 6), Digit) ||
      !AllOf(stamp.substr(16), DeviceChar)) {
    return false;
  }
  copy->original = std::string(name.substr(0, at)) + std::string(ext);
  copy->syncer = "Syncthing";
  return true;
}

// NAME (… conflicted copy …)[.EXT]
bool ParenthesizedCopy(std::string_view name, ConflictCopy* copy) {
  std::string_view ext;
  std::string_view rest = name;
  if (!rest.ends_with(')')) {
    const size_t close = rest.rfind(").");
    // A single extension may follow the parenthesis: ").yaml" passes, ").tar.gz" does not.
    if (close == std::string_view::npos || rest.find('.', close + 2) != std::string_view::npos) {
      return false;
    }
    ext = rest.substr(close + 1);
    rest = rest.substr(0, close + 1);
  }
  // The parenthesis that holds the mark, which may hold another one, as
  // Dropbox's "(1)".
  const size_t mark = rest.rfind("conflicted copy");
  if (mark == std::string_view::npos) return false;
  // Searching back from the mark, not from the end, passes over a later " (1)" and finds the
  // parenthesis that opens before the mark.
  const size_t open = rest.rfind(" (", mark);
  if (open == std::string_view::npos || open == 0) return false;
  copy->original = std::string(rest.substr(0, open)) + std::string(ext);
  copy->syncer = mark == open + 2 ? "Nextcloud" : "Dropbox";
  return true;
}

// `s` as one word of a shell command line.
std::string ShellWord(std::string_view s) {
  // An empty word must be quoted too, or it would vanish from the command line.
  bool plain = !s.empty();
  for (char c : s) {
    if (!IsAsciiDigit(c) && !IsAsciiLetter(c) &&
        std::string_view("/._-+,:@%=").find(c) == std::string_view::npos) {
      plain = false;
    }
  }
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes: close them, add an escaped one, reopen.
      // "it's" becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Whether the paths `a` and `b` lead to one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  // An empty `folding` means that no copy is being folded in.
  if (b.empty()) return false;
  struct stat sa, sb;
  return Fs().Stat(a, &sa) == 0 && Fs().Stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

bool ParseConflictCopyName(std::string_view name, ConflictCopy* copy) {
  // Both parsers fill *copy only on success, so it is untouched when this returns false.
  return SyncthingCopy(name, copy) || ParenthesizedCopy(name, copy);
}

void LogConflictCopies(const std::vector<std::string>& paths, const std::string& folding) {
  for (const std::string& path : paths) {
    ConflictCopy copy;
    if (!ParseConflictCopyName(BaseName(path), &copy) || SameFile(path, folding)) continue;
    const std::string dir = DirName(path);
    // A bare path gets a bare original, so that the command spells both alike.
    const std::string original =
        dir == "." && path.rfind("./", 0) != 0 ? copy.original : JoinTemp(dir, copy.original);
    Log(EscapeControls(path) + " is a conflict copy of " + EscapeControls(original) + " made by " +
        copy.syncer + ": fold it in with `lorvex -f " + ShellWord(original) + " -g " +
        ShellWord(path) + "`, then remove the copy");
  }
}

void LogConflictCopiesBeside(const std::string& path, const std::string& folding) {
  const std::string dir = DirName(path);
  std::vector<std::string> entries;
  // A directory that cannot be listed has no copies to name.
  if (!listDir(dir, &entries).ok()) return;
  const std::string name = BaseName(path);
  const bool bare = path.find('/') == std::string::npos;
  std::vector<std::string> copies;
  for (const std::string& entry : entries) {
    ConflictCopy copy;
    const std::string entry_name = BaseName(entry);
    // Copies of other lists in the same directory are passed over.
    if (!ParseConflictCopyName(entry_name, &copy) || copy.original != name) continue;
    copies.push_back(bare ? entry_name : JoinTemp(dir, entry_name));
  }
  LogConflictCopies(copies, folding);
}

bool IsConflictCopyOf(const std::string& copy, const std::string& list) {
  ConflictCopy parsed;
  return ParseConflictCopyName(BaseName(copy), &parsed) && parsed.original == BaseName(list) &&
         DirName(copy) == DirName(list);
}

}  // namespace lorvex::listfile
