// The configuration of one run, from the command line and LORVEX_FILE.
#pragma once

#include <string>
#include <vector>

#include "listfile/flags.h"
#include "listfile/listfile.h"

namespace lorvex::cli {

using listfile::Target;

using listfile::FlagSet;

// The option values as the command line gives them.
struct Options {
  std::string file;     // -f
  std::string mergeme;  // -g
  std::string root;     // -root
  std::string tags;     // -tags, comma-separated
  std::string search;   // -search
  bool edit = false;    // -e
  bool dry = false;     // -dry
};

// Registers the tool's seven options on `flags` with their defaults and usage
// texts, writing into *options; -f defaults to `file_default`.
void RegisterOptions(FlagSet& flags, const std::string& file_default, Options* options);

struct config {
  std::vector<Target> targets;    // in processing order, each with how it is read
  std::string mergeme;            // -g: merge this file into the first target
  std::string root;               // -root: the list selection of the display
  std::vector<std::string> tags;  // -tags, split at commas
  std::string search;             // -search
  bool edit = false;              // -e
  bool dry = false;               // -dry
  std::string file;               // -f as given: names the targets in the failure trace
};

// Builds the configuration from `args` (argument zero first). Option errors
// and -h end the process inside, as the option parser's conventions say.
config getConfig(const std::vector<std::string>& args);

// Splits at every ","; pieces are not trimmed and empty pieces count.
std::vector<std::string> SplitTags(const std::string& csv);

}  // namespace lorvex::cli
