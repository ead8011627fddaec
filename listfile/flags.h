// The option parser of every program, so that all of them read options alike,
// following the conventions the tool's users rely on.
//
// Options take one or two leading dashes. A text option takes its value
// joined after "=" or from the next argument, whatever that looks like; a
// switch takes only a joined value ("-dry=false"). The last value given wins.
// Parsing stops at the first argument that does not begin with "-", at a lone
// "-", or after "--". -h and -help ask for the usage listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::listfile {

class FlagSet {
 public:
  // `program` is argument zero as invoked, shown in the usage listing.
  explicit FlagSet(std::string program);

  // Registers a text option writing into *value, which starts at `def`.
  void String(std::string name, std::string def, std::string usage, std::string* value);
  // Registers a switch writing into *value, which starts at `def`.
  void Bool(std::string name, bool def, std::string usage, bool* value);

  enum class Outcome {
    kOk,     // options parsed; the rest are in args()
    kHelp,   // -h or -help: show the usage listing, exit 0
    kError,  // a bad option: show error() and the usage listing, exit 2
  };

  // Parses `args` (argument zero excluded).
  Outcome Parse(const std::vector<std::string>& args);

  // Parses `args` as Parse does and shows on standard error what the
  // outcome asks the user to see: the usage listing for kHelp, the error
  // and the listing for kError. The caller then exits 0 or 2.
  Outcome ParseShowingUsage(const std::vector<std::string>& args);

  // Shows `message` and the usage listing on standard error, as a bad
  // option is shown, for a command line the options alone do not refuse.
  void ShowCommandLineError(std::string_view message) const;

  // The message of a kError outcome, without a line break.
  const std::string& error() const { return error_; }

  // The arguments left after the options.
  const std::vector<std::string>& args() const { return rest_; }

  // "Usage of <program>:" and one entry per option, sorted by name.
  std::string Usage() const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::string def_text;  // the default as the usage listing shows it; "" when not shown
    bool is_bool = false;
    std::string* str = nullptr;
    bool* boolean = nullptr;
  };
  Flag* Find(std::string_view name);
  // Parses one argument at args[*i]; returns false when parsing stops.
  bool ParseOne(const std::vector<std::string>& args, size_t* i, Outcome* outcome);
  // Sets `flag` from its joined value, else from the next argument (text) or to on (switch);
  // returns false when parsing stops on a bad value.
  bool SetFlag(const Flag& flag, std::optional<std::string_view> joined,
               const std::vector<std::string>& args, size_t* i, Outcome* outcome);
  // Records `message` as the error of the parse; returns false to stop parsing.
  bool Fail(std::string message, Outcome* outcome);

  std::string program_;
  std::vector<Flag> flags_;
  std::string error_;
  std::vector<std::string> rest_;
};

}  // namespace lorvex::listfile
