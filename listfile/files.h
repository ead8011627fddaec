// Reading targets, listing directories, paths and temporary files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lorvex/error.h"

namespace lorvex::listfile {

// Reads the whole target: "-" is standard input (read to its end, never
// closed), anything else a file read at once. Errors read
// "open PATH: reason" or "read PATH: reason".
Error filePathReader(const std::string& path, std::string* content);

// Reads `fd` from where it stands to its end, the error naming `path`.
Error ReadAll(int fd, const std::string& path, std::string* content);

// Reads a whole file by name ("-" is a file called "-"). A file that does
// not exist gives an error for which Is(ENOENT) holds.
Error ReadWholeFile(const std::string& path, std::string* content);

// The entries of `dname` that are not directories (judged without following
// links), as cleaned paths "dname/name" (an entry "-" of "." as "./-");
// "root.yaml" first, the rest in byte order. Entries whose names begin with
// "." or end with "~" (swap files, syncer metadata, backups) and the
// temporary files of a rewrite going on or cut short are no lists and are
// left out.
Error listDir(const std::string& dname, std::vector<std::string>* paths);

// The names a rewrite gives the files it makes beside a list: the new list
// before its rename, ".lorvex-<16 hex digits>.tmp", and the copy of the
// former content, ".lorvex-backup-<16 hex digits>.yaml". The listing of a
// directory target leaves both out, since neither is a list of its own.
std::string FreshRewriteTempName();
std::string FreshBackupName();
// The copy's name in messages before it has one: ".lorvex-backup-*.yaml".
std::string BackupNamePattern();
bool IsRewriteTempName(std::string_view name);

// Lexical cleaning of a slash-separated path: repeated slashes become one,
// "." elements go, "x/.." pairs go, no trailing slash; "" becomes ".".
std::string CleanPath(std::string_view path);

// All but the last element of a slash-separated path: "." when there is no
// slash, "/" for a path directly under the root.
std::string DirName(const std::string& path);

// The directory of `path` as an absolute, cleaned path: DirName of it,
// joined to the working directory when relative.
std::string AbsoluteDirOf(const std::string& path);

// The last element of a slash-separated path, trailing slashes ignored; "."
// for the empty path and "/" for a path of slashes only.
std::string BaseName(std::string_view path);

// TMPDIR when set and not empty, else "/tmp".
std::string TempDir();

// `dir` joined with `name` by one "/" (none added when dir ends in "/").
std::string JoinTemp(const std::string& dir, std::string_view name);

// A fresh unsigned 32-bit random number for temporary names.
uint32_t RandomNumber();

// Whether a failed O_TMPFILE open says that the file system cannot make
// unnamed files (rather than that it could not make this one).
bool NoUnnamedFiles(int err);

// Creates a new directory exclusively under the temporary directory, named
// "<prefix><random>", with permission bits 0700.
Error CreateTempDir(std::string_view prefix, std::string* path);

// Writes all of `data` to `fd`, the error naming `path`.
Error WriteAll(int fd, std::string_view data, const std::string& path);

// WriteAll, then closes `fd`; a failed close counts, since it may be where a
// delayed write error shows.
Error WriteAndClose(int fd, std::string_view data, const std::string& path);

// The process umask, read once at start.
mode_t Umask();

}  // namespace lorvex::listfile
