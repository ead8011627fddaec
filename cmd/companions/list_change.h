// A change of one list file by a companion, under the list's lock and
// through its safe rewrite, as lorvex's edit writes a list back.
#pragma once

#include <functional>
#include <string>

#include "lorvex/error.h"
#include "lorvex/root.h"

namespace lorvex::companion {

// What a change asks for once it has seen the document.
enum class Write {
  kYes,  // write the changed document back
  kNo,   // write nothing: the change was refused
};

// Takes the lock of the list at `path`, reads and parses it, lets `change`
// change the document, and, when it asks for it, writes the document back
// through the safe rewrite. A missing list reads as the empty document
// and, with `create`, is made with permission bits 0666 less the umask when
// it is written (without `create` it is the open error). With `dry` the
// list is read without its lock and nothing is written or made. Keys that
// name no field are not written back: the former content is kept in a copy
// first (backup_place.h), and a log line says where.
Error ChangeList(const std::string& path, bool create, bool dry,
                 const std::function<Write(Root& root)>& change);

}  // namespace lorvex::companion
