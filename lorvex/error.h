// The error value that every fallible operation returns beside its result.
//
// An Error is either ok (no error; cheap, a null pointer) or carries a text and
// optionally a wrapped cause that callers can still reach. System errors are
// made in one place, FromErrno, so that every message reads "op path: reason".
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lorvex {

class [[nodiscard]] Error {
 public:
  // No error.
  Error() = default;

  // An error with the given text.
  static Error New(std::string text);

  // An error whose text is `text` and whose cause stays reachable through
  // cause(). The text is taken as it is: callers include the cause's text
  // themselves ("failed verifying file x: " + cause.text()).
  static Error Wrap(std::string text, Error cause);

  // "op path: reason", the reason being the system's description of `errnum`
  // in lower case ("open ./todo.yaml: no such file or directory").
  static Error FromErrno(std::string_view op, std::string_view path, int errnum);

  // "op from to: reason", for operations on two paths such as rename.
  static Error FromErrno2(std::string_view op, std::string_view from, std::string_view to,
                          int errnum);

  bool ok() const { return rep_ == nullptr; }

  // The text; empty when ok().
  const std::string& text() const;

  // The wrapped cause; ok() when there is none.
  Error cause() const;

  // The errno value of a system error made by FromErrno, else 0.
  int sys_errno() const;

  // True when this error or any error in its chain of causes is a system
  // error with `errnum`.
  bool Is(int errnum) const;

  // Discards the error on purpose, for the few places where a failure is
  // allowed to pass unnoticed (closing a temporary file, say).
  void Ignore() const {}

 private:
  struct Rep {
    std::string text;
    int sys_errno = 0;
    std::shared_ptr<const Rep> cause;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  std::shared_ptr<const Rep> rep_;
};

// The system's description of errnum in lower case ("no such file or directory").
std::string ErrnoText(int errnum);

}  // namespace lorvex
