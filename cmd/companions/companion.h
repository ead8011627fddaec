// The frame that lorvex's companion programs share: lorvex's options for
// the list files, its targets, its failure report and its exit statuses.
//
// A companion does one thing to the list files from the command line
// ("lorvex-add buy bread", "lorvex-done bread"). It reads options as lorvex
// does (listfile/flags.h) and finds its lists as lorvex does: -f, else
// LORVEX_FILE, else ./todo.yaml; a directory stands for its entries.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/flags.h"
#include "listfile/listfile.h"
#include "lorvex/error.h"

namespace lorvex::companion {

using listfile::FlagSet;
using listfile::Target;

// What a companion's exit status tells.
enum Status : int {
  kOk = 0,       // done (or, with -dry, it would have been)
  kRefused = 1,  // the lists do not allow it: a log line says why, nothing was written
  kFailed = 2,   // a bad command line, or a failure (the failure report)
};

// Runs a companion: registers its options with `options` on a parser named
// after argument zero and parses them (-h and -help: the usage listing,
// exit 0; a bad option: its message and the usage listing, exit 2), then
// runs `work` on the work stack with the parser, whose args() are the words
// after the options. An error from `work` ends the process with the failure
// report (exit 2); otherwise Main returns the status `work` set.
int Main(int argc, char** argv, const std::function<void(FlagSet&)>& options,
         const std::function<Error(const FlagSet& flags, Status* status)>& work);

// Registers -f with lorvex's usage text and default (DefaultTargetPath).
void RegisterTarget(FlagSet& flags, std::string* file);
// Registers -dry, which does everything but the writes.
void RegisterDry(FlagSet& flags, bool* dry);

// Writes `message` and the usage listing on standard error, as the option
// parser does for a bad option, and gives kFailed.
Status CommandLineError(const FlagSet& flags, std::string_view message);

// Logs `message` and gives kRefused.
Status Refuse(std::string_view message);

// The item text of the words after the options, joined by single spaces.
std::string JoinWords(const std::vector<std::string>& words);

// `text` in double quotes, as log lines show texts.
std::string Quoted(std::string_view text);

// The list a companion adds to for the path -f gives: the path itself, or,
// for a directory, its first entry (root.yaml where there is one, as the
// merge of -g takes it), or root.yaml in a directory without entries.
// Standard input's "-" is the file called "-".
std::string FirstList(const std::string& path);

// The lists a companion looks through for the path -f gives: the path
// itself or a directory's entries, standard input's "-" as the file called
// "-".
std::vector<Target> Lists(const std::string& path);

}  // namespace lorvex::companion
