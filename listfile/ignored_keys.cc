#include "listfile/ignored_keys.h"

#include "listfile/backup_place.h"
#include "listfile/log.h"
#include "listfile/run_context.h"

namespace lorvex::listfile {

std::string AboutIgnoredKey(const IgnoredKey& key, std::string_view middle) {
  std::string text = "line " + std::to_string(key.line) + ": the key \"" + key.key +
                     "\" names no field" + std::string(middle);
  // What caused it: a comma that ended the tags inside "{...}", or a colon
  // in a text (a key without a value is most often a text that ends in one,
  // and a key with a blank in it a text that holds ": ").
  if (!key.split_tags.empty()) {
    text +=
        " (a comma inside {} ends the tags there: quote them, tags: \"" + key.split_tags + "\")";
  } else if (key.without_value || key.key.find(' ') != std::string::npos) {
    text += " (a text that ends in \":\" or holds \": \" reads as a key: put it in quotes)";
  }
  return text;
}

void LogIgnoredKeys(const std::string& path, const IgnoredKeys& keys) {
  for (const IgnoredKey& k : keys) {
    if (!ThisRun().FirstTime("ignored key", path, k.key)) continue;
    Log(EscapeControls(path) + " " +
        AboutIgnoredKey(k, " and is ignored: its value is not kept when the file is rewritten"));
  }
}

Error KeepIgnoredContent(const std::string& path, const IgnoredKeys& keys,
                         std::string_view former) {
  if (keys.empty()) return Error();
  std::string kept;
  if (Error e = KeepCopy(path, former, &kept); !e.ok()) return e;
  Log("keeping the former content of " + EscapeControls(path) + " in " + EscapeControls(kept) +
      ": the keys that name no field are not written back");
  return Error();
}

}  // namespace lorvex::listfile
