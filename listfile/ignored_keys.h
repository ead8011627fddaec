// The keys of a list file that name no field: every program that reads a
// list says so, once per file and key in a run, and keeps the former content
// before a rewrite drops them, so that nothing is lost without a word.
#pragma once

#include <string>
#include <string_view>

#include "lorvex/error.h"
#include "lorvex/keys.h"

namespace lorvex::listfile {

// "line N: the key "K" names no field", then `middle`, then a word on the
// cause: the comma that split the tags inside "{...}" (IgnoredKey's
// split_tags), or, for a key without a value or with a blank in it, the
// colon that made a text a key.
std::string AboutIgnoredKey(const IgnoredKey& key, std::string_view middle);

// Logs each key of the list file `path` that names no field, once per file
// and key in a run.
void LogIgnoredKeys(const std::string& path, const IgnoredKeys& keys);

// Before a rewrite of `path` that drops ignored keys: keeps `former`, the
// file's content, in a copy of its own in the place of the in-place
// rewrite's copies (backup_place.h), and logs where. Does nothing when
// `keys` is empty.
Error KeepIgnoredContent(const std::string& path, const IgnoredKeys& keys, std::string_view former);

}  // namespace lorvex::listfile
