// The rewrite of a list by a new file that takes its place.
//
// The new file is written beside the list (new_file.h), takes the old one's
// owner, group, permission bits and extended attributes, POSIX ACLs
// included, and then must hold exactly the old file's attribute set: what
// it inherited from the directory (a default ACL) is removed, and when the
// two sets cannot be made equal and confirmed so, the list is rewritten in
// place instead. The new file is installed by exchanging it with the list
// (renameat2 RENAME_EXCHANGE); what comes out must be the very file that
// was read, else the two are exchanged back and the rewrite fails, so that
// a save by another program is never overwritten. Where the file system
// cannot exchange, the list is checked and then renamed over.
#pragma once

#include <string_view>
#include <vector>

#include "listfile/list_pin.h"
#include "listfile/writer_guard.h"
#include "lorvex/error.h"
#include "lorvex/yaml_write.h"

namespace lorvex::listfile {

// Replaces the pinned list by a new file holding the text of `content`,
// written block by block as the blocks come, taking `guard` right before
// the exchange. *taken receives the blocks taken from `content`. Sets
// *in_place, having changed nothing, when no new file can take the list's
// place; *busy (kSkip only) when another program opened the list meanwhile
// and nothing was written.
Error ReplaceByRename(const PinnedList& pin, yaml::BlockSource& content,
                      std::vector<std::string_view>* taken, WriterGuard& guard, bool* in_place,
                      bool* busy);

// Gives the file open as `to` the owner, group, permission bits and
// extended attributes of the file open as `from` (state `old`), and removes
// every attribute `from` lacks; false when the two cannot be made alike.
bool TakeIdentity(int to, int from, const struct stat& old);

}  // namespace lorvex::listfile
