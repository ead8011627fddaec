// What the user wrote that a run does not use, said on standard error.
//
// The run goes on as it would without these lines, with the same output and
// exit status: keys that name no field are ignored, words after the options
// are ignored, a schedule that cannot come due never does. The lines make
// sure that nothing is dropped without a word, and the failure report gets
// lines that say how to mend the slips people make on their first day.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listfile/listfile.h"
#include "lorvex/error.h"
#include "lorvex/keys.h"
#include "lorvex/root.h"
#include "lorvex/todo.h"
#include "lorvex/ts.h"

namespace lorvex::cli {

using listfile::KeepIgnoredContent;
using listfile::LogIgnoredKeys;

// Logs the arguments after the end of the options, which the run ignores.
void LogIgnoredArguments(const std::vector<std::string>& args);

// The validation error of an edited copy that holds keys naming no field.
Error IgnoredKeysInCopy(const IgnoredKeys& keys);

// Logs each item of `scheduled` in `path` whose schedule can never come due,
// once per item in a run.
void LogUnusableSchedules(const std::string& path, const std::vector<Todo>& scheduled);

// Logs the zone abbreviations of the ts texts of `path` that named no
// single offset and were read as UTC, in one line, once per file in a run.
void LogUnresolvedZones(const std::string& path, const UnresolvedZones& zones);

// Logs, once per file in a run, a text that stands twice in one list of
// `path` with other fields the second time: a display shows one item of a
// text, so the second version of a merge conflict would otherwise go
// unseen.
void LogSecondVersion(const std::string& path, const Merger::SecondVersion& second);

// `err`, the error that ends the run, with lines that say how to mend it
// when it comes from a usual slip: no list at the default path, or
// LORVEX_FILE set but empty. `file` is the -f value of the run.
Error WithAdvice(const Error& err, const std::string& file);

}  // namespace lorvex::cli
