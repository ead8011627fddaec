/*
 * Carries a companion program from its arguments to its exit status and offers the helpers its
 * work calls. Main installs the signal handling, heap policy and run context before it parses the
 * options, then gives the parsed flags to the work callback. A refusal travels in the Status,
 * while a returned Error ends in the failure report.
 */
#include "cmd/companions/companion.h"

#include <cstdlib>

#include "listfile/heap_policy.h"
#include "listfile/listfile.h"
#include "listfile/log.h"
#include "listfile/run.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"

namespace lorvex::companion {

using listfile::CleanPath;
using listfile::DefaultTargetPath;
using listfile::Log;
int Main(int argc, char** argv, const std::function<void(FlagSet&)>& options,
         const std::function<Error(const FlagSet& flags, Status* status)>& work) {
  listfile::InstallRunSignals();
  listfile::InstallHeapPolicy();
  // Static, so the run's state outlives Main and stays reachable while the process exits.
  static listfile::RunContext run;
  const listfile::RunContext::Use this_run(&run);
  const std::vector<std::string> args(argv, argv + argc);
  FlagSet flags(args.empty() ? "lorvex" : args[0]);
  options(flags);
  // With argc 0 there is no argument zero to skip, and begin() + 1 would step past the end.
  const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
  switch (flags.ParseShowingUsage(rest)) {
    case FlagSet::Outcome::kOk:
      break;
    case FlagSet::Outcome::kHelp:
      return kOk;
    case FlagSet::Outcome::kError:
      return kFailed;
  }
  // Stays kOk unless the work sets it, so a callback writes it only for another outcome.
  Status status = kOk;
  Error err;
  listfile::RunOnWorkStack([&] { err = work(flags, &status); });
  if (!err.ok()) listfile::Panic(err);
  listfile::ReleaseAfterReport();
  return status;
}

void RegisterTarget(FlagSet& flags, std::string* file) {
  flags.String("f", DefaultTargetPath(),
               "($LORVEX_FILE) path to yaml file or dir (starting with root then alphabetical "
               "for dir)",
               file);
}

void RegisterDry(FlagSet& flags, bool* dry) { flags.Bool("dry", false, "dry run", dry); }

Status CommandLineError(const FlagSet& flags, std::string_view message) {
  flags.ShowCommandLineError(message);
  return kFailed;
}

Status Refuse(std::string_view message) {
  Log(message);
  return kRefused;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    // Tests the text so far, not the position: "", "a" gives "a", while "a", "", "b" keeps two
    // spaces between the letters.
    if (!text.empty()) text += " ";
    text += w;
  }
  return text;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string FirstList(const std::string& path) {
  if (!listfile::IsDirectory(path)) return path;
  const std::vector<Target> entries = listfile::ResolveTargets(path);
  if (!entries.empty()) return entries.front().path();
  return CleanPath(path + "/root.yaml");
}

std::vector<Target> Lists(const std::string& path) {
  std::vector<Target> lists;
  for (const Target& t : listfile::ResolveTargets(path)) lists.push_back(t.AsNamedFile());
  return lists;
}

}  // namespace lorvex::companion
