// The error value that every fallible operation returns beside its result.
//
// An Error is either ok (no error; cheap, a null pointer) or carries a text,
// the trace of the steps that were in progress when it was made (trace.h),
// and optionally a wrapped cause that callers can still examine with Is.
// System errors are made in one place, FromErrno, so that every message
// reads "op path: reason".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

// The tool's own conditions that callers decide by, as they decide by errno
// for the system's: the text stays free to say what it says.
enum class Condition : unsigned char {
  kNone,
  // A rewrite found the list replaced by another file.
  kReplacedMeanwhile,
  // A rewrite found that another program changed the list.
  kChangedMeanwhile,
  // The list holds the marker of a rewrite in place that was interrupted.
  kIncomplete,
  // The editor ended with a code other than 0.
  kEditorExit,
  // YAML that does not parse, at a line (Error::SyntaxLine).
  kSyntax,
  // The message already says where the edited copies are kept.
  kEditsKept,
};

class [[nodiscard]] Error {
 public:
  // No error.
  Error() = default;

  // An error with the given text.
  static Error New(std::string text);

  // An error with the given text and condition.
  static Error New(std::string text, Condition condition);

  // A syntax error (Condition::kSyntax) found at line `line` (1-based).
  static Error Syntax(std::string text, size_t line);

  // An error whose text is `text` and whose cause stays reachable to Is. The
  // text is taken as it is: callers include the cause's text themselves
  // ("failed verifying file x: " + cause.text()). The trace is the cause's,
  // which was taken deeper down, where the failure arose.
  static Error Wrap(std::string text, Error cause);

  // Wrap, the wrapping error having `condition`.
  static Error Wrap(std::string text, Error cause, Condition condition);

  // "op path: reason", the reason being the system's description of `errnum`
  // in lower case ("open ./todo.yaml: no such file or directory"). Control
  // characters in the path are shown escaped (EscapeControls).
  static Error FromErrno(std::string_view op, std::string_view path, int errnum);

  // "op from to: reason", for operations on two paths such as rename.
  static Error FromErrno2(std::string_view op, std::string_view from, std::string_view to,
                          int errnum);

  bool ok() const { return rep_ == nullptr; }

  // The text; empty when ok().
  const std::string& text() const;

  // The steps in progress when the error was made, innermost first; empty
  // when ok().
  const std::vector<std::string>& trace() const;

  // True when this error or any error in its chain of causes is a system
  // error with `errnum`. Never true for errnum 0, which is no system error.
  bool Is(int errnum) const;

  // True when this error or any error in its chain of causes has
  // `condition`. Never true for Condition::kNone.
  bool Is(Condition condition) const;

  // The line of the first syntax error in the chain; 0 when there is none.
  size_t SyntaxLine() const;

  // True when this error or one in its chain is the system error `errnum` of
  // the operation `op` on `path`, the path compared as it was given.
  bool IsSystem(std::string_view op, std::string_view path, int errnum) const;

  // True when a system error in the chain is about `dir` or a path inside
  // it, `dir` compared as a leading text followed by "/" or nothing.
  bool IsAboutPathIn(std::string_view dir) const;

  // Discards the error on purpose, for the few places where a failure is
  // allowed to pass unnoticed (closing a temporary file, say).
  void Ignore() const {}

 private:
  struct Rep {
    std::string text;
    int sys_errno = 0;
    Condition condition = Condition::kNone;
    size_t line = 0;
    // A system error's operation and paths, as given.
    std::string op;
    std::string path;
    std::string path2;
    std::shared_ptr<const Rep> cause;
    std::shared_ptr<const std::vector<std::string>> trace;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  static Error System(std::string text, int errnum, std::string_view op, std::string_view path,
                      std::string_view path2);
  static Error Make(std::string text, Condition condition, size_t line);

  std::shared_ptr<const Rep> rep_;
};

// The system's description of errnum in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

// `text` with every control character shown as the display's YAML escapes it:
// \0 \a \b \t \n \v \f \r \e \N, else \x and two hexadecimal digits (DEL is
// \x7F, the C1 controls \x80 to \x9F), and each backslash doubled, so that a
// tab and a name holding a backslash and a "t" do not print alike. Everything
// else, text that is not UTF-8 included, stays as it is. For file names and
// file content as they go into messages, where a line feed would forge a line
// and ESC would drive the terminal; a text is escaped once, where it enters.
std::string EscapeControls(std::string_view text);

// The control characters of a whole message escaped as EscapeControls does,
// except that a line feed followed by two spaces stays: that is how the
// tool's own multi-line messages go on ("yaml: unmarshal errors:" and its
// indented lines), and no line so begun passes for a line of its own (a log
// line, the failure report's first line). Backslashes stay: the names and
// contents in the message were escaped where they entered it, so escaping
// the message again changes nothing.
std::string EscapeMessage(std::string_view text);

// The most bytes one escape takes ("\\x7F").
inline constexpr size_t kMaxControlEscape = 4;

// The control character at the start of `text`, as EscapeControls sees
// them: a C0 control or DEL (one byte), or a C1 control in UTF-8 (two bytes).
// Sets *code (0x00 to 0x1F, 0x7F, or 0x80 to 0x9F) and returns its length in
// bytes; 0 when `text` begins with anything else.
size_t ControlAt(std::string_view text, unsigned* code);

// Writes the escape of the control character `code` (as ControlAt gives it)
// to `out`, which has room for kMaxControlEscape bytes, and returns its
// length. It allocates nothing, so that the crash report can use it.
size_t WriteControlEscape(unsigned code, char* out);

}  // namespace lorvex
