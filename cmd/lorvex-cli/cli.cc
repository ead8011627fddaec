#include "cmd/lorvex-cli/cli.h"

#include "cmd/lorvex-cli/config.h"
#include "cmd/lorvex-cli/display.h"
#include "cmd/lorvex-cli/edit.h"
#include "cmd/lorvex-cli/merge.h"
#include "cmd/lorvex-cli/output.h"
#include "cmd/lorvex-cli/slips.h"
#include "listfile/heap_policy.h"
#include "listfile/run.h"
#include "listfile/run_context.h"
#include "listfile/signals.h"
#include "lorvex/trace.h"

namespace lorvex::cli {

using listfile::InstallHeapPolicy;
using listfile::InstallRunSignals;
using listfile::Panic;
using listfile::ReleaseAfterReport;
using listfile::RunContext;
using listfile::RunOnWorkStack;
using listfile::Target;
Error _main(const std::vector<std::string>& args) { return RunSteps(getConfig(args)); }

Error RunSteps(const config& c) {
  if (!c.mergeme.empty()) {
    if (c.targets.empty()) {
      return Error::New("no list file to merge " + c.mergeme + " into: -f names no file");
    }
    Step step("merge of", c.mergeme + " into " + c.targets[0].path());
    if (Error e = merge(c.dry, c.targets[0], Target::Named(c.mergeme)); !e.ok()) return e;
  }
  if (c.edit) {
    Step step("edit of", c.file);
    if (Error e = edit(c.dry, c.targets); !e.ok()) return e;
  }
  Step step("display of", c.file);
  StdoutOutput out;
  return dump(c.dry, out, c.targets, c.tags, c.search, c.root);
}

int Main(int argc, char** argv) {
  InstallRunSignals();
  InstallHeapPolicy();
  std::vector<std::string> args(argv, argv + argc);
  // Nothing here catches exceptions: only the system throws (std::bad_alloc,
  // say), and the terminate handler reports it with the stack as it stood at
  // the throw.
  Error err;
  // The options are read here, so that -h and option errors end the process
  // before the work starts; only the steps need the large stack.
  const config c = getConfig(args);
  // The run's state lives as long as the process: what the run leaves to
  // the exit stays reachable in it.
  static RunContext run;
  run.AllowLeavingToExit();
  const RunContext::Use this_run(&run);
  RunOnWorkStack([&] { err = RunSteps(c); });
  if (!err.ok()) Panic(WithAdvice(err, c.file));
  ReleaseAfterReport();
  return 0;
}

}  // namespace lorvex::cli
