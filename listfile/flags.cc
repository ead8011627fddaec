/*
 * Parses command-line options into variables owned by the caller and builds the messages shown
 * when that fails. Registering an option stores its default at once and keeps a pointer to the
 * variable; Parse then walks the arguments through ParseOne, which finds the option, and SetFlag,
 * which writes the value. One index, passed by pointer, tells both how far the arguments are used
 * up. A false return ends the walk whatever the reason, and the Outcome says which it was. Options
 * must be registered before parsing, and their variables must outlive it.
 */
#include "listfile/flags.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "lorvex/error.h"

namespace lorvex::listfile {
namespace {

struct Rune {
  char32_t value;
  size_t width;  // bytes of its UTF-8 encoding
};

// Decodes the UTF-8 sequence at the start of the non-empty `text`; nothing when it is
// truncated, overlong, a surrogate or out of range, so that the caller escapes one byte.
std::optional<Rune> DecodeRune(std::string_view text) {
  utf8proc_int32_t value;
  const utf8proc_ssize_t width =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &value);
  // A negative width is a decoding error. Zero is refused too, since a rune of no width would keep
  // QuoteOptionValue from advancing.
  if (width <= 0) return std::nullopt;
  return Rune{static_cast<char32_t>(value), static_cast<size_t>(width)};
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space stand as themselves.
bool IsPrintable(char32_t value) {
  if (value < 0x80) return value >= 0x20 && value < 0x7F;
  // The category constants are ordered so that one range runs from uppercase letters to other
  // symbols. Unassigned code points lie below it; separators, controls, format and private-use
  // characters lie above, so a no-break space (U+00A0) is escaped although the ASCII space is not.
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(value));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

// Writes exactly `digits` hex digits, highest first, keeping leading zeros. For 0xa0 with 4 digits
// the shifts 12, 8, 4 and 0 give 00a0.
void AppendHex(std::string* out, std::string_view prefix, uint32_t value, int digits) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out->append(prefix);
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

// The order of the tests matters: the quote and the backslash are printable too, so they must be
// caught first or the end of the quoted text would be ambiguous. `bytes` must be the encoding of
// `rune`, because printable characters are copied from it unchanged.
void AppendEscapedRune(std::string* out, Rune rune, std::string_view bytes) {
  if (rune.value == '"' || rune.value == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(rune.value));
  } else if (IsPrintable(rune.value)) {
    out->append(bytes);
  } else if (unsigned code = 0; ControlAt(bytes, &code) != 0) {
    // Control characters read as in every other message of the tool.
    char escape[kMaxControlEscape];
    out->append(escape, WriteControlEscape(code, escape));
  } else if (rune.value < 0x10000) {
    AppendHex(out, "\\u", rune.value, 4);
  } else {
    AppendHex(out, "\\U", rune.value, 8);
  }
}

// An option's value as the parser's messages and the usage listing show it: in
// double quotes with backslash escapes; bytes that are not UTF-8 become \xNN.
std::string QuoteOptionValue(std::string_view text) {
  std::string out = "\"";
  // Each round removes at least one byte, so the loop ends. After a bad byte, decoding starts
  // afresh at the next one: the bytes c3 28 give \xc3 and then a plain parenthesis.
  while (!text.empty()) {
    const std::optional<Rune> rune = DecodeRune(text);
    if (rune) {
      AppendEscapedRune(&out, *rune, text.substr(0, rune->width));
      text.remove_prefix(rune->width);
    } else {
      AppendHex(&out, "\\x", static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
    }
  }
  out.push_back('"');
  return out;
}

// Matches whole spellings without trimming or case folding. An empty optional, which empty text
// also gives, lets the caller tell a bad value from a valid false.
std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view on : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == on) return true;
  }
  for (std::string_view off : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == off) return false;
  }
  return std::nullopt;
}

bool IsHelpName(std::string_view name) { return name == "h" || name == "help"; }

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

// The default is copied into *value before the string is moved into the entry, where Usage reads
// it. The pointer is kept but not owned; Parse writes through it later.
void FlagSet::String(std::string name, std::string def, std::string usage, std::string* value) {
  *value = def;
  flags_.push_back(Flag{.name = std::move(name),
                        .usage = std::move(usage),
                        .def_text = std::move(def),
                        .is_bool = false,
                        .str = value,
                        .boolean = nullptr});
}

void FlagSet::Bool(std::string name, bool def, std::string usage, bool* value) {
  *value = def;
  // A default of false is stored as empty text, which makes Usage leave out the "(default ...)"
  // part.
  flags_.push_back(Flag{.name = std::move(name),
                        .usage = std::move(usage),
                        .def_text = def ? "true" : "",
                        .is_bool = true,
                        .str = nullptr,
                        .boolean = value});
}

// Compares in registration order, so of two options with the same name only the first is ever set.
// The result points into flags_ and may dangle once another option is registered.
FlagSet::Flag* FlagSet::Find(std::string_view name) {
  auto found = std::find_if(flags_.begin(), flags_.end(),
                            [name](const Flag& flag) { return flag.name == name; });
  return found == flags_.end() ? nullptr : &*found;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  // Only the message and the leftover arguments are reset. Option variables keep what an earlier
  // parse wrote, and also what was set before a failing argument.
  error_.clear();
  rest_.clear();
  Outcome outcome = Outcome::kOk;
  size_t i = 0;
  while (i < args.size() && ParseOne(args, &i, &outcome)) {
  }
  // Here i stands at the first operand, already past a "--": for "-e -- -dry" it is 2 and rest_
  // becomes {"-dry"}. After help or an error rest_ stays empty.
  if (outcome == Outcome::kOk)
    rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return outcome;
}

bool FlagSet::ParseOne(const std::vector<std::string>& args, size_t* i, Outcome* outcome) {
  const std::string& arg = args[*i];
  // A lone "-" and anything not beginning with "-" are operands, left for the caller.
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t dashes = 1;
  if (arg[1] == '-') {
    if (arg.size() == 2) {
      ++*i;  // "--" only marks the end of the options
      return false;
    }
    dashes = 2;
  }
  std::string_view name = std::string_view(arg).substr(dashes);
  // `name` cannot be empty here, since a single dash comes with at least one more character and a
  // bare "--" has returned above; name[0] is therefore valid.
  if (name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + arg, outcome);
  // The index moves past the option before any value is looked for, so SetFlag finds a separate
  // value at args[*i].
  ++*i;

  // Unset and empty differ: "-f=" joins an empty value, while "-f" has none and takes the next
  // argument. Only the first "=" splits, so "-g=a=b" sets g to "a=b".
  std::optional<std::string_view> joined;
  if (const size_t equals = name.find('='); equals != std::string_view::npos) {
    joined = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  const Flag* flag = Find(name);
  // Registered options come before the help names, so a program that registers its own "h" has it
  // set instead of getting kHelp.
  if (flag != nullptr) return SetFlag(*flag, joined, args, i, outcome);
  if (IsHelpName(name)) {
    *outcome = Outcome::kHelp;
    return false;
  }
  // The name is shown with one dash and without its joined value, so "--x=1" is reported as "-x".
  return Fail("flag provided but not defined: -" + std::string(name), outcome);
}

bool FlagSet::SetFlag(const Flag& flag, std::optional<std::string_view> joined,
                      const std::vector<std::string>& args, size_t* i, Outcome* outcome) {
  if (flag.is_bool) {
    if (!joined) {
      *flag.boolean = true;
      return true;
    }
    const std::optional<bool> on = ParseBool(*joined);
    // A bad value leaves the variable as it was, because the assignment comes only after this
    // test.
    if (!on) {
      return Fail("invalid boolean value " + QuoteOptionValue(*joined) + " for -" + flag.name +
                      ": parse error",
                  outcome);
    }
    *flag.boolean = *on;
    return true;
  }
  if (joined) {
    *flag.str = std::string(*joined);
    return true;
  }
  // The next argument is the value whatever it looks like, so "-f -" names standard input.
  if (*i >= args.size()) return Fail("flag needs an argument: -" + flag.name, outcome);
  *flag.str = args[(*i)++];
  return true;
}

bool FlagSet::Fail(std::string message, Outcome* outcome) {
  error_ = std::move(message);
  *outcome = Outcome::kError;
  return false;
}

namespace {

void WriteStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

FlagSet::Outcome FlagSet::ParseShowingUsage(const std::vector<std::string>& args) {
  const Outcome outcome = Parse(args);
  if (outcome == Outcome::kHelp) WriteStderr(Usage());
  if (outcome == Outcome::kError) ShowCommandLineError(error_);
  return outcome;
}

void FlagSet::ShowCommandLineError(std::string_view message) const {
  WriteStderr(std::string(message) + "\n" + Usage());
}

std::string FlagSet::Usage() const {
  // Sorting pointers leaves flags_ in registration order, which Find depends on, and lets the
  // method stay const.
  std::vector<const Flag*> sorted;
  for (const Flag& flag : flags_) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string out = "Usage of " + program_ + ":\n";
  for (const Flag* flag : sorted) {
    // The length of this prefix decides the layout: "  -e" has 4 characters and keeps its usage
    // text on the line, while "  -dry" with 6 and "  -f string" with 11 push it to the next.
    std::string entry = "  -" + flag->name;
    if (!flag->is_bool) entry += " string";
    // Only the shortest entries leave room for the usage text on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += flag->usage;
    if (!flag->def_text.empty()) entry += " (default " + QuoteOptionValue(flag->def_text) + ")";
    out += entry + "\n";
  }
  return out;
}

}  // namespace lorvex::listfile
