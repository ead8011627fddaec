// The merge command (-g): merge a second list file into the first target.
#pragma once

#include <string>

#include "lorvex/error.h"
#include "lorvex/root.h"

namespace lorvex::cli {

// Merges the list document of `mergeTargetFilePath` into the one of
// `filepath`, verifies the result by a dry display of a temporary copy, and
// replaces `filepath` with it; with `dry` the result stays in its temporary
// file and a log line says where.
Error merge(bool dry, const std::string& filepath, const std::string& mergeTargetFilePath);

}  // namespace lorvex::cli
