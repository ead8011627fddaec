// The merge command (-g): merge a second list file into the first target.
#pragma once

#include <string>

#include "listfile/listfile.h"
#include "lorvex/error.h"
#include "lorvex/root.h"

namespace lorvex::cli {

using listfile::Target;

// Merges the list document of `mergeFile` into the one of `first`, each
// read as it says (Target::Read); the merge file is read first, before the
// first target's lock is taken. Verifies the result by a dry display of a temporary copy, and
// installs it in `filepath` by the list's safe rewrite, holding its lock
// from the reading on; with `dry` the result goes to a temporary file and a
// log line says where. When the install fails, the result is kept in a
// temporary file that the error names.
Error merge(bool dry, const Target& first, const Target& mergeFile);

// merge of two paths given by themselves ("-" is standard input).
Error merge(bool dry, const std::string& filepath, const std::string& mergeTargetFilePath);

// Writes `root` to a fresh verification file, verifies it and removes it
// (its name goes as soon as it is open).
Error verifyRoot(Root& root);

// A dry display of `path` that prints nothing; its failure is wrapped as
// "failed verifying file PATH: reason".
Error verifyFile(const std::string& path);

// Writes `root` to a new result file "tmpN.yaml" (exclusive, 0600) under the
// temporary directory, and sets *yaml to the bytes written. The file gets its
// name only once it is whole, where the file system allows, and is removed
// again when writing it fails.
Error marshalRootToTempFile(Root& root, std::string* tmppath, std::string* yaml);

}  // namespace lorvex::cli
