/*
 * Pins the usage listing built from the tool's own options. ToolUsage registers them on a fresh
 * parser and returns the listing without parsing arguments, so the tests vary only the program
 * name and the default of -f.
 */
#include "cmd/lorvex-cli/config.h"

#include <gtest/gtest.h>

#include <string>

#include "listfile/flags.h"

namespace lorvex::cli {
namespace {

using listfile::FlagSet;

// Passed in directly, so LORVEX_FILE has no say in the expected text.
constexpr char kDefaultFile[] = "./todo.yaml";

// The usage listing of a parser with the program's own options registered.
std::string ToolUsage(const std::string& program, const std::string& file_default) {
  Options options;
  FlagSet flags(program);
  RegisterOptions(flags, file_default, &options);
  return flags.Usage();
}

TEST(FlagSetTest, UsageListsOptionsSortedWithDefaults) {
  // Entries are sorted by name, although -f is registered first. The text of -e follows on its own
  // line after a tab; the longer entries put theirs on the next line.
  EXPECT_EQ(ToolUsage("lorvex", kDefaultFile),
            "Usage of lorvex:\n"
            "  -dry\n    \tdry run\n"
            "  -e\tedit file\n"
            "  -f string\n    \t($LORVEX_FILE) path to yaml file or dir (starting with root then "
            "alphabetical for dir) (default \"./todo.yaml\")\n"
            "  -g string\n    \tpath to yaml file to merge into -f (modifies f)\n"
            "  -root string\n    \tpath to pretty print ([all todo scheduled done]) (default "
            "\"todo\")\n"
            "  -search string\n    \tfts case insensitive\n"
            "  -tags string\n    \tcsv of all tags to find, -tag to invert\n");
}

TEST(FlagSetTest, UsageShowsProgramAsInvoked) {
  // Searching backwards from position 0 can match only at the start, so 0 means the listing begins
  // with this text.
  EXPECT_EQ(ToolUsage("./bin/lorvex", kDefaultFile).rfind("Usage of ./bin/lorvex:\n  -dry\n", 0),
            0u);
}

TEST(FlagSetTest, UsageOmitsEmptyDefaultAndEscapesOthers) {
  const std::string file_entry =
      "  -f string\n    \t($LORVEX_FILE) path to yaml file or dir (starting with root then "
      "alphabetical for dir)";
  const std::string next_entry = "  -g string\n";

  // The search includes the next entry, so an empty default printed between the two would fail it.
  EXPECT_NE(ToolUsage("lorvex", "").find(file_entry + "\n" + next_entry), std::string::npos);
  // In the raw string \t is a backslash and a letter: the tab must be listed escaped, like the
  // quotes.
  EXPECT_NE(ToolUsage("lorvex", "my \"lists\"\tdir")
                .find(file_entry + R"( (default "my \"lists\"\tdir"))" + "\n" + next_entry),
            std::string::npos);
}

}  // namespace
}  // namespace lorvex::cli
