/*
 * Answers what a path allows or holds, and makes new files, working through Fs(). The checks keep
 * nothing between calls, so an answer may be out of date when the caller acts on it. Both kinds of
 * temporary file come from NewFile: one is kept under its name, the other is lent to a callback
 * and dropped.
 */
#include "listfile/listfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "listfile/fs.h"
#include "listfile/new_file.h"

namespace lorvex::listfile {

Error CheckCanRewrite(const std::string& path) {
  // AT_EACCESS checks the effective user, as open does, not the real one.
  if (Fs().Faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return Error();
  int err = errno;
  if (err == ENOENT) {
    if (Fs().Faccessat(AT_FDCWD, DirName(path), W_OK, AT_EACCESS) == 0) return Error();
    // From here the directory's error counts: one that exists but refuses writing gives EACCES,
    // not the list's ENOENT.
    err = errno;
  }
  return Error::FromErrno("open", path, err);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return Fs().Stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return Fs().Stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryGone(const Target& target) {
  struct stat entry;
  return target.entry() && Fs().Lstat(target.path(), &entry) != 0;
}

Error WriteNewFile(const std::string& path, std::string_view data) {
  const int fd = Fs().Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Error::FromErrno("open", path, errno);
  return WriteAndClose(fd, data, path);
}

Error WriteTempFile(std::string_view prefix, std::string_view suffix, std::string_view data,
                    std::string* path) {
  return WriteTempFileWhole(prefix, suffix, data, path);
}

Error WithScratchFile(
    std::string_view data,
    const std::function<Error(const std::string& read_path, const std::string& name)>& use) {
  const std::string dir = TempDir();
  const std::string name = JoinTemp(dir, "tmp" + std::to_string(RandomNumber()));
  const int dirfd = Fs().Open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dirfd < 0) return Error::FromErrno("open", name, errno);
  Error err;
  {
    // This block ends before dirfd is closed, since the destructor may have to unlink a name
    // through it.
    NewFile file;
    err = file.Make(
        dirfd, dir, 0600, [] { return "tmp" + std::to_string(RandomNumber()); }, name);
    if (err.ok()) err = file.WriteAt(data, 0);
    // The file must still be open here: an unnamed one is read through /proc/self/fd, which needs
    // the descriptor.
    if (err.ok()) err = use(file.ReadPath(), file.label());
  }
  (void)Fs().Close(dirfd);
  return err;
}

}  // namespace lorvex::listfile
