#include "lorvex/error.h"

#include <cctype>
#include <cstring>

namespace lorvex {

Error Error::New(std::string text) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  return Error(std::move(rep));
}

Error Error::Wrap(std::string text, Error cause) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->cause = cause.rep_;
  return Error(std::move(rep));
}

Error Error::FromErrno(std::string_view op, std::string_view path, int errnum) {
  auto rep = std::make_shared<Rep>();
  rep->text.append(op).append(" ").append(path).append(": ").append(ErrnoText(errnum));
  rep->sys_errno = errnum;
  return Error(std::move(rep));
}

Error Error::FromErrno2(std::string_view op, std::string_view from, std::string_view to,
                        int errnum) {
  auto rep = std::make_shared<Rep>();
  rep->text.append(op).append(" ").append(from).append(" ").append(to).append(": ");
  rep->text.append(ErrnoText(errnum));
  rep->sys_errno = errnum;
  return Error(std::move(rep));
}

const std::string& Error::text() const {
  static const std::string kEmpty;
  return rep_ ? rep_->text : kEmpty;
}

Error Error::cause() const { return rep_ ? Error(rep_->cause) : Error(); }

int Error::sys_errno() const { return rep_ ? rep_->sys_errno : 0; }

bool Error::Is(int errnum) const {
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->sys_errno == errnum) return true;
  }
  return false;
}

std::string ErrnoText(int errnum) {
  std::string text = std::strerror(errnum);
  // glibc capitalises the first word; the tool's messages are lower case.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace lorvex
