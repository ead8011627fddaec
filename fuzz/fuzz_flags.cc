// The option parser with the tool's seven options; the input is the
// argument list, split at NUL bytes. Whatever the arguments, parsing ends
// in one of its three outcomes, an error always has a message, and the
// arguments left over are a tail of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "listfile/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) break;
    input.remove_prefix(nul + 1);
  }

  using lorvex::listfile::FlagSet;
  FlagSet flags("lorvex");
  std::string file, merge, root, tags, search;
  bool edit = false, dry = false;
  flags.String("f", "./todo.yaml",
               "($LORVEX_FILE) path to yaml file or dir (starting with root then alphabetical "
               "for dir)",
               &file);
  flags.String("g", "", "path to yaml file to merge into -f (modifies f)", &merge);
  flags.String("root", "todo", "path to pretty print ([all todo scheduled done])", &root);
  flags.String("tags", "", "csv of all tags to find, -tag to invert", &tags);
  flags.String("search", "", "fts case insensitive", &search);
  flags.Bool("e", false, "edit file", &edit);
  flags.Bool("dry", false, "dry run", &dry);

  switch (flags.Parse(args)) {
    case FlagSet::Outcome::kOk: {
      const std::vector<std::string>& rest = flags.args();
      if (rest.size() > args.size()) std::abort();
      for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != args[args.size() - rest.size() + i]) std::abort();
      }
      break;
    }
    case FlagSet::Outcome::kHelp:
      break;
    case FlagSet::Outcome::kError:
      if (flags.error().empty()) std::abort();
      break;
  }
  if (flags.Usage().rfind("Usage of lorvex:\n", 0) != 0) std::abort();
  return 0;
}
