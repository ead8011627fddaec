// The rewrite of a list in place, for a list that no new file can replace
// (a hard link, a directory that refuses new files, attributes that a new
// file cannot take):
//   1. the former content is kept in a copy (backup_place.h), its content
//      and name flushed to the disk before any byte of the list changes;
//   2. the new length is reserved, and checked against the file-size limit,
//      so that a full disk or the limit fails with the list untouched;
//   3. the file's first bytes become a marker that names the copy, which
//      makes the file unreadable as a list: every reader reports it as an
//      incomplete list, naming the copy, until the rewrite is finished;
//   4. the new content is written behind the marker, the file is cut to its
//      new length, the marker is overwritten with the new first bytes, and
//      one write of the very first byte turns the file back into a list;
//   5. the copy is removed.
// A failure on the way writes the former content back the same way; the
// copy is removed once that is whole on the disk, and kept (and named in
// the error) only when it is not.
#pragma once

#include <string>
#include <string_view>

#include "listfile/list_pin.h"
#include "listfile/writer_guard.h"
#include "lorvex/error.h"

namespace lorvex::listfile {

// Rewrites the pinned list in place with `data` through `wfd`, open for
// writing, taking `guard` right before the first byte changes. *busy (kSkip
// only) tells that another program had the list open, and nothing was
// written.
Error WriteInPlace(const PinnedList& pin, int wfd, std::string_view data, WriterGuard& guard,
                   bool* busy);

// The error for content that begins with NUL: an interrupted rewrite in
// place, naming the copy of the former content that exists, where the
// content begins with the rewrite's marker or such a copy is found; else a
// file that is no UTF-8 text (UTF-16 without a byte order mark, zeros).
// Content whose second byte is NUL is no UTF-8 text either (UTF-16 with
// its low bytes first). Ok for any other content.
Error CheckComplete(const std::string& path, std::string_view content);

}  // namespace lorvex::listfile
