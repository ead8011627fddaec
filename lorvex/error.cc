/*
 * Builds errors as linked records, each with a text, an optional condition or errno and a pointer
 * to its cause, and answers queries by walking that chain from the outermost record inwards. An
 * Error without a record reads as empty text and trace and matches no query. The rest turns
 * control characters into visible backslash escapes; the errno makers apply these to paths in the
 * text, while the record keeps the raw paths for matching.
 */
#include "lorvex/error.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "lorvex/trace.h"

namespace lorvex {

// `line` is read back only through SyntaxLine, which looks at kSyntax records alone, so the New
// overloads pass 0.
Error Error::Make(std::string text, Condition condition, size_t line) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->condition = condition;
  rep->line = line;
  rep->trace = SharedSteps();
  return Error(std::move(rep));
}

Error Error::New(std::string text) { return Make(std::move(text), Condition::kNone, 0); }

Error Error::New(std::string text, Condition condition) {
  return Make(std::move(text), condition, 0);
}

Error Error::Syntax(std::string text, size_t line) {
  return Make(std::move(text), Condition::kSyntax, line);
}

Error Error::Wrap(std::string text, Error cause) {
  return Wrap(std::move(text), std::move(cause), Condition::kNone);
}

// The cause's text is not added to `text`; a caller that wants it shown puts it there itself.
Error Error::Wrap(std::string text, Error cause, Condition condition) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->condition = condition;
  // The cause's trace is kept, so wrapping does not replace the steps of the first failure. This
  // must come before the next line, which moves cause.rep_ away.
  rep->trace = cause.ok() ? SharedSteps() : cause.rep_->trace;
  rep->cause = std::move(cause.rep_);
  return Error(std::move(rep));
}

Error Error::System(std::string text, int errnum, std::string_view op, std::string_view path,
                    std::string_view path2) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->sys_errno = errnum;
  rep->op = op;
  rep->path = path;
  rep->path2 = path2;
  rep->trace = SharedSteps();
  return Error(std::move(rep));
}

Error Error::FromErrno(std::string_view op, std::string_view path, int errnum) {
  std::string text(op);
  text.append(" ").append(EscapeControls(path)).append(": ").append(ErrnoText(errnum));
  return System(std::move(text), errnum, op, path, {});
}

Error Error::FromErrno2(std::string_view op, std::string_view from, std::string_view to,
                        int errnum) {
  std::string text(op);
  text.append(" ").append(EscapeControls(from)).append(" ").append(EscapeControls(to));
  text.append(": ").append(ErrnoText(errnum));
  return System(std::move(text), errnum, op, from, to);
}

const std::string& Error::text() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kEmpty;
  return rep_ ? rep_->text : kEmpty;
}

const std::vector<std::string>& Error::trace() const {
  static const std::vector<std::string> kEmpty;
  return rep_ ? *rep_->trace : kEmpty;
}

bool Error::Is(int errnum) const {
  if (errnum == 0) return false;
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->sys_errno == errnum) return true;
  }
  return false;
}

bool Error::Is(Condition condition) const {
  if (condition == Condition::kNone) return false;
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->condition == condition) return true;
  }
  return false;
}

// The outermost kSyntax record decides, even when a deeper one has another line; 0 means there is
// none.
size_t Error::SyntaxLine() const {
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->condition == Condition::kSyntax) return r->line;
  }
  return 0;
}

// Errno, op and path must all match in the same record. The path is compared unescaped, and path2
// is not looked at.
bool Error::IsSystem(std::string_view op, std::string_view path, int errnum) const {
  if (errnum == 0) return false;
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->sys_errno == errnum && r->op == op && r->path == path) return true;
  }
  return false;
}

namespace {

// A textual prefix test that ends on a component boundary: "/a/b" contains "/a/b" and "/a/b/c" but
// not "/a/bc". Neither ".." nor links are resolved.
bool PathIn(std::string_view path, std::string_view dir) {
  if (dir.empty() || !path.starts_with(dir)) return false;
  // The size test comes first so that path[dir.size()] is in bounds.
  return path.size() == dir.size() || dir.back() == '/' || path[dir.size()] == '/';
}

}  // namespace

bool Error::IsAboutPathIn(std::string_view dir) const {
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->sys_errno != 0 && (PathIn(r->path, dir) || PathIn(r->path2, dir))) return true;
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

namespace {

// The one-letter escapes of the C0 controls; 0 where there is none.
constexpr char kShortEscapes[0x20] = {'0', 0,   0,   0, 0, 0,   0, 'a', 'b', 't', 'n',
                                      'v', 'f', 'r', 0, 0, 0,   0, 0,   0,   0,   0,
                                      0,   0,   0,   0, 0, 'e', 0, 0,   0,   0};

// With keep_continuations a newline followed by two spaces stays, any other becomes an escape.
// With backslashes a literal one is doubled, so that it cannot be mistaken for the start of an
// escape.
std::string Escape(std::string_view text, bool keep_continuations, bool backslashes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n' && keep_continuations && text.substr(i + 1, 2) == "  ") {
      out += '\n';
      ++i;
      continue;
    }
    if (text[i] == '\\' && backslashes) {
      out += "\\\\";
      ++i;
      continue;
    }
    unsigned code = 0;
    const size_t width = ControlAt(text.substr(i), &code);
    if (width == 0) {
      out += text[i++];
      continue;
    }
    char escape[kMaxControlEscape];
    out.append(escape, WriteControlEscape(code, escape));
    i += width;
  }
  return out;
}

}  // namespace

// Returns how many bytes the control at the front takes, or 0, leaving *code alone, when there is
// none. After the lead byte C2 the second byte equals the code point, so C2 9B gives 0x9B and 2.
size_t ControlAt(std::string_view text, unsigned* code) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7F) {
    *code = c;
    return 1;
  }
  // U+0080 to U+009F in UTF-8: C1 controls, CSI (U+009B) among them.
  if (c == 0xC2 && text.size() > 1 && (static_cast<unsigned char>(text[1]) & 0xE0) == 0x80) {
    *code = static_cast<unsigned char>(text[1]);
    return 2;
  }
  return 0;
}

// Writes two or four characters and no terminator, so callers need the returned length. For
// example 0x1B gives \e, 0x85 gives \N and 0x01 gives \x01.
size_t WriteControlEscape(unsigned code, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = '\\';
  if (code < std::size(kShortEscapes) && kShortEscapes[code] != 0) {
    out[1] = kShortEscapes[code];
    return 2;
  }
  if (code == 0x85) {
    out[1] = 'N';
    return 2;
  }
  out[1] = 'x';
  out[2] = kHex[(code >> 4) & 0xF];
  out[3] = kHex[code & 0xF];
  return 4;
}

std::string EscapeControls(std::string_view text) { return Escape(text, false, true); }

// Backslashes stay single here, since a message may already contain paths escaped by
// EscapeControls and doubling would garble them.
std::string EscapeMessage(std::string_view text) { return Escape(text, true, false); }

}  // namespace lorvex
