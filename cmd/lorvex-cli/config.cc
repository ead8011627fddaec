/*
 * Turns the arguments into the config that the run's steps read. getConfig registers the options
 * against an Options struct, parses into it, passes leftover arguments and filters to the slip
 * checks, then resolves the targets and moves the values over. Help and option errors exit here,
 * so a config is returned only for a command line that parsed.
 */
#include "cmd/lorvex-cli/config.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "cmd/lorvex-cli/slips.h"

namespace lorvex::cli {

using listfile::DefaultTargetPath;
using listfile::ResolveTargets;
void RegisterOptions(FlagSet& flags, const std::string& file_default, Options* options) {
  flags.String("f", file_default,
               "($LORVEX_FILE) path to yaml file or dir (starting with root then alphabetical "
               "for dir)",
               &options->file);
  flags.String("g", "", "path to yaml file to merge into -f (modifies f)", &options->mergeme);
  flags.String("root", "todo", "path to pretty print ([all todo scheduled done])", &options->root);
  flags.String("tags", "", "csv of all tags to find, -tag to invert", &options->tags);
  flags.String("search", "", "fts case insensitive", &options->search);
  flags.Bool("e", false, "edit file", &options->edit);
  flags.Bool("dry", false, "dry run", &options->dry);
}

// Gives one piece more than there are commas: "a,,b" yields "a", "" and "b", and an empty string
// yields one empty piece.
std::vector<std::string> SplitTags(const std::string& csv) {
  std::vector<std::string> tags;
  size_t start = 0;
  for (;;) {
    size_t comma = csv.find(',', start);
    if (comma == std::string::npos) {
      tags.push_back(csv.substr(start));
      return tags;
    }
    tags.push_back(csv.substr(start, comma - start));
    start = comma + 1;
  }
}

config getConfig(const std::vector<std::string>& args) {
  // Serves both as the value when -f is absent and as the default shown in the usage listing.
  const std::string default_file = DefaultTargetPath();

  Options options;
  FlagSet flags(args.empty() ? "lorvex" : args[0]);
  RegisterOptions(flags, default_file, &options);

  std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
  switch (flags.ParseShowingUsage(rest)) {
    case FlagSet::Outcome::kOk:
      break;
    case FlagSet::Outcome::kHelp:
      std::exit(0);
    case FlagSet::Outcome::kError:
      std::exit(2);
  }
  LogIgnoredArguments(flags.args());
  LogWholeDocument(options.root, SplitTags(options.tags), options.search);
  config c;
  // Resolved while options.mergeme still holds its value, which is moved into the config just
  // below.
  c.targets = ResolveTargets(options.file, options.mergeme);
  c.file = options.file;
  c.mergeme = std::move(options.mergeme);
  c.root = std::move(options.root);
  c.tags = SplitTags(options.tags);
  c.search = std::move(options.search);
  c.edit = options.edit;
  c.dry = options.dry;
  return c;
}

}  // namespace lorvex::cli
