/*
 * Runs command lines through FlagSet and compares the outcome, the option variables, the leftover
 * arguments and the error text with what is expected. A table of cases drives ParseTest, each on a
 * fresh ToolFlags, while two separate tests cover the boolean spellings and the escapes in a
 * quoted bad value. ToMap and DefaultsWith turn actual and expected values into maps with the same
 * seven keys, so a case lists only what it changes and a stray write to another option still fails
 * it.
 */
#include "listfile/flags.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace lorvex::listfile {
namespace {

using Outcome = FlagSet::Outcome;

constexpr char kDefaultFile[] = "./todo.yaml";

// The values of the tool's seven options, the richest set any program registers.
struct Options {
  std::string file;
  std::string mergeme;
  std::string root;
  std::string tags;
  std::string search;
  bool edit = false;
  bool dry = false;
};

// A parser with options of both kinds registered as the tool does, and the
// values they write into.
struct ToolFlags {
  // The parser keeps pointers into this object's own `values`, so a copy of a ToolFlags would
  // still write into the original. Each test builds its own in place.
  explicit ToolFlags(const std::string& file_default = kDefaultFile,
                     const std::string& program = "lorvex")
      : flags(program) {
    // The defaults given here are repeated in DefaultsWith; changing one without the other fails
    // every case that does not set that option.
    flags.String("f", file_default, "path", &values.file);
    flags.String("g", "", "merge", &values.mergeme);
    flags.String("root", "todo", "list", &values.root);
    flags.String("tags", "", "tags", &values.tags);
    flags.String("search", "", "search", &values.search);
    flags.Bool("e", false, "edit file", &values.edit);
    flags.Bool("dry", false, "dry run", &values.dry);
  }
  Options values;
  FlagSet flags;
};

using ValueMap = std::map<std::string, std::string>;

// The keys are the option names as typed after the dash, and switches become "true" or "false", so
// one map comparison covers both kinds and a mismatch prints readable pairs.
ValueMap ToMap(const Options& v) {
  auto text = [](bool on) { return on ? "true" : "false"; };
  return {{"f", v.file},        {"g", v.mergeme},    {"root", v.root},    {"tags", v.tags},
          {"search", v.search}, {"e", text(v.edit)}, {"dry", text(v.dry)}};
}

ValueMap DefaultsWith(const ValueMap& changed) {
  ValueMap values = {{"f", kDefaultFile}, {"g", ""},      {"root", "todo"}, {"tags", ""},
                     {"search", ""},      {"e", "false"}, {"dry", "false"}};
  // Overwrites the default of each option the case names. A key that is no option would add an
  // eighth entry and make the comparison fail, so a misspelt name in the table does not go
  // unnoticed.
  for (const auto& [name, value] : changed) values[name] = value;
  return values;
}

// `rest` and `error` are compared in every case, so they must be empty where nothing is expected:
// `rest` after help or an error, `error` after kOk or kHelp.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  Outcome outcome;
  ValueMap changed;  // the options whose values differ from their defaults afterwards
  std::vector<std::string> rest;
  std::string error;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public testing::TestWithParam<ParseCase> {};

// All four results are checked with EXPECT, so one run shows every mismatch of a case. The values
// are compared after failures as well, which pins down that options before the bad argument stay
// set.
TEST_P(ParseTest, SetsValuesRestAndError) {
  const ParseCase& c = GetParam();
  ToolFlags tool;

  EXPECT_EQ(tool.flags.Parse(c.args), c.outcome);
  EXPECT_EQ(ToMap(tool.values), DefaultsWith(c.changed));
  EXPECT_EQ(tool.flags.args(), c.rest);
  EXPECT_EQ(tool.flags.error(), c.error);
}

// Short names that keep the rows of the table below readable.
constexpr Outcome kOk = Outcome::kOk;
constexpr Outcome kHelp = Outcome::kHelp;
constexpr Outcome kError = Outcome::kError;

// Neighbouring rows often differ in one detail that decides the path taken. "-f --" takes the
// dashes as a value, while "-e --" ends the options, because only a text option reads on. Likewise
// "-dry false" leaves two operands behind when "-e" follows, but "-dry=false" is consumed whole.
const ParseCase kParseCases[] = {
    // name, args, outcome, changed values, rest, error
    {"NoArguments", {}, kOk, {}, {}, ""},
    {"JoinedValue", {"-f=lists", "-root=all"}, kOk, {{"f", "lists"}, {"root", "all"}}, {}, ""},
    {"SeparateValue",
     {"-f", "lists", "-search", "milk"},
     kOk,
     {{"f", "lists"}, {"search", "milk"}},
     {},
     ""},
    {"DoubleDashOption",
     {"--f", "lists", "--tags=a,b", "--e"},
     kOk,
     {{"f", "lists"}, {"tags", "a,b"}, {"e", "true"}},
     {},
     ""},
    {"JoinedEmptyValue", {"-f="}, kOk, {{"f", ""}}, {}, ""},
    {"JoinedValueKeepsLaterEquals", {"-g=a=b"}, kOk, {{"g", "a=b"}}, {}, ""},
    {"NextArgumentIsLoneDash", {"-f", "-"}, kOk, {{"f", "-"}}, {}, ""},
    {"NextArgumentLooksLikeSwitch", {"-f", "-e"}, kOk, {{"f", "-e"}}, {}, ""},
    {"NextArgumentIsDoubleDash", {"-f", "--", "-dry"}, kOk, {{"f", "--"}, {"dry", "true"}}, {}, ""},
    {"TextOptionLastWithoutValue",
     {"-e", "-f"},
     kError,
     {{"e", "true"}},
     {},
     "flag needs an argument: -f"},
    {"SwitchesAlone", {"-e", "--dry"}, kOk, {{"e", "true"}, {"dry", "true"}}, {}, ""},
    {"SwitchTurnedOffByJoinedValue", {"-dry", "-dry=false"}, kOk, {}, {}, ""},
    {"SwitchBadJoinedValue",
     {"-dry=maybe"},
     kError,
     {},
     {},
     "invalid boolean value \"maybe\" for -dry: parse error"},
    {"SwitchEmptyJoinedValue",
     {"-e="},
     kError,
     {},
     {},
     "invalid boolean value \"\" for -e: parse error"},
    {"SwitchNeverTakesNextArgument",
     {"-dry", "false", "-e"},
     kOk,
     {{"dry", "true"}},
     {"false", "-e"},
     ""},
    {"StopsAtOperand", {"extra", "-e"}, kOk, {}, {"extra", "-e"}, ""},
    {"StopsAtEmptyArgument", {"", "-e"}, kOk, {}, {"", "-e"}, ""},
    {"DoubleDashConsumed", {"-e", "--", "-dry"}, kOk, {{"e", "true"}}, {"-dry"}, ""},
    {"LoneDashStopsAndStays", {"-", "-e"}, kOk, {}, {"-", "-e"}, ""},
    {"ThreeDashes", {"---f", "x"}, kError, {}, {}, "bad flag syntax: ---f"},
    {"DashEquals", {"-=x"}, kError, {}, {}, "bad flag syntax: -=x"},
    {"DoubleDashEquals", {"--=x"}, kError, {}, {}, "bad flag syntax: --=x"},
    {"UnknownOption", {"-x", "-e"}, kError, {}, {}, "flag provided but not defined: -x"},
    {"UnknownOptionWithJoinedValue",
     {"--x=1"},
     kError,
     {},
     {},
     "flag provided but not defined: -x"},
    {"OptionNamesAreCaseSensitive",
     {"-F", "a"},
     kError,
     {},
     {},
     "flag provided but not defined: -F"},
    {"LastValueWins",
     {"-f", "a", "--f=b", "-root", "done", "-root=scheduled"},
     kOk,
     {{"f", "b"}, {"root", "scheduled"}},
     {},
     ""},
    {"ShortHelp", {"-h"}, kHelp, {}, {}, ""},
    {"LongHelpTwoDashes", {"--help"}, kHelp, {}, {}, ""},
    {"HelpAfterOptions", {"-e", "-help", "-x"}, kHelp, {{"e", "true"}}, {}, ""},
};

// GoogleTest builds the test's full name from this, so each case name must be unique and made of
// letters, digits or underscores.
std::string CaseName(const testing::TestParamInfo<ParseCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Args, ParseTest, testing::ValuesIn(kParseCases), CaseName);

TEST(FlagSetTest, SwitchAcceptsEveryBooleanSpelling) {
  for (const char* on : {"1", "t", "T", "TRUE", "true", "True"}) {
    ToolFlags tool;
    EXPECT_EQ(tool.flags.Parse({std::string("-dry=") + on}), Outcome::kOk) << on;
    EXPECT_TRUE(tool.values.dry) << on;
  }
  for (const char* off : {"0", "f", "F", "FALSE", "false", "False"}) {
    ToolFlags tool;
    // The leading "-dry" turns the switch on first. Without it the variable would be false from
    // its default, and the check below would pass even if the joined value were ignored.
    EXPECT_EQ(tool.flags.Parse({"-dry", std::string("-dry=") + off}), Outcome::kOk) << off;
    EXPECT_FALSE(tool.values.dry) << off;
  }
  // Near misses: mixed case, a leading space and a number other than 0 or 1 must be refused, not
  // folded, trimmed or converted.
  for (const char* bad : {"yes", "on", "tRUE", "2", " true"}) {
    ToolFlags tool;
    EXPECT_EQ(tool.flags.Parse({std::string("-dry=") + bad}), Outcome::kError) << bad;
  }
}

// A bad switch value is shown quoted with backslash escapes; printable Unicode stays as it is.
TEST(FlagSetTest, QuotesBadSwitchValueWithEscapes) {
  // `value` is a std::string because one case holds a NUL, which would end a plain C string; that
  // case passes its length of 4 explicitly.
  struct Case {
    std::string value;
    std::string quoted;
  };
  // The rows separate characters from stray bytes. U+009B is valid UTF-8 and a control character,
  // so it reads \x9B in capitals, while a byte that cannot be decoded reads in lower case, as \xff
  // does. In the row with c3 followed by a parenthesis, only the c3 is escaped and the parenthesis
  // stands.
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      // Control characters as in every other message of the tool.
      {std::string("\x00\x1f\x1b\x7f", 4), R"("\0\x1F\e\x7F")"},
      {"\u0080\u009b", R"("\x80\x9B")"},
      {"caf\u00e9 \u65e5\U0001F600", "\"caf\u00e9 \u65e5\U0001F600\""},
      {"\u00a0\u0085\u200b\u2028", R"("\u00a0\N\u200b\u2028")"},
      {"\U000E0001\U0010FFFF", R"("\U000e0001\U0010ffff")"},
      {"\xff\xc3(\xc0\xaf\xed\xa0\x80\xe2\x82", R"("\xff\xc3(\xc0\xaf\xed\xa0\x80\xe2\x82")"},
      // Beyond U+10FFFF, and a five-byte form.
      {"\xf4\x90\x80\x80\xf8\x88\x80\x80\x80", R"("\xf4\x90\x80\x80\xf8\x88\x80\x80\x80")"},
  };
  for (const Case& c : cases) {
    ToolFlags tool;
    // A switch is used because it is the kind that refuses a value and so quotes it; a text option
    // would accept all of these.
    EXPECT_EQ(tool.flags.Parse({"-e=" + c.value}), Outcome::kError);
    EXPECT_EQ(tool.flags.error(), "invalid boolean value " + c.quoted + " for -e: parse error");
  }
}

}  // namespace
}  // namespace lorvex::listfile
