#include "lorvex/yaml_write.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

#include "lorvex/huge_pages.h"
#include "lorvex/yaml_scalar.h"

namespace lorvex::yaml {

namespace {

constexpr int kIndentStep = 2;
// Plain and quoted values fold once more than this many characters stand on
// the line.
constexpr int kWidth = 80;
// Base64 of invalid UTF-8 goes into a literal block of lines this long once
// it no longer fits on one.
constexpr size_t kBinaryLine = 70;

// ---------------------------------------------------------------------------
// Scanning a text

// What one pass over a text tells about the styles it can take.
struct Scan {
  bool valid_utf8 = true;
  bool line_feed = false;
  // A character that cannot stand literally and needs a backslash escape.
  bool needs_escape = false;
  bool space_before_break = false;
  // ": ", " #" or a trailing ":", any of which a reader would take for syntax.
  bool plain_indicator = false;
};

// Decodes the UTF-8 sequence at text[i], rejecting overlong forms, surrogates
// and code points beyond U+10FFFF. Returns its length, 0 when malformed.
int DecodeUtf8(std::string_view text, size_t i, char32_t* code_point) {
  utf8proc_int32_t cp;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                       static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (length <= 0) return 0;
  *code_point = static_cast<char32_t>(cp);
  return static_cast<int>(length);
}

// Characters beyond ASCII that cannot stand literally: the C1 controls, the
// byte-order mark, and those a YAML reader takes for line breaks (U+2028,
// U+2029) or refuses outright (U+FFFE, U+FFFF).
bool NeedsEscape(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0xFEFF || cp == 0x2028 || cp == 0x2029 ||
         cp == 0xFFFE || cp == 0xFFFF;
}

bool IsAsciiControl(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

// The ASCII bytes that tell nothing about the style on their own: printable
// ones other than ':' and '#'. A text is mostly made of them, so the scan
// skips over runs of them.
constexpr std::array<bool, 256> kQuietBytes = [] {
  std::array<bool, 256> quiet{};
  for (int c = 0x20; c < 0x7F; ++c) quiet[static_cast<size_t>(c)] = c != ':' && c != '#';
  return quiet;
}();

Scan ScanText(std::string_view text) {
  Scan scan;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    while (i < n && kQuietBytes[static_cast<unsigned char>(text[i])]) ++i;
    if (i == n) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The byte before is a space only when it is a character of its own.
    const bool after_space = i > 0 && text[i - 1] == ' ';
    if (c < 0x80) {
      if (c == '\n') {
        scan.line_feed = true;
        if (after_space) scan.space_before_break = true;
      } else if (IsAsciiControl(c)) {
        scan.needs_escape = true;
      } else if (c == ':') {
        if (i + 1 == n || text[i + 1] == ' ') scan.plain_indicator = true;
      } else if (c == '#') {
        if (after_space) scan.plain_indicator = true;
      }
      ++i;
      continue;
    }
    char32_t cp;
    const int length = DecodeUtf8(text, i, &cp);
    if (length == 0) {
      scan.valid_utf8 = false;
      return scan;
    }
    if (NeedsEscape(cp)) scan.needs_escape = true;
    i += static_cast<size_t>(length);
  }
  return scan;
}

// ---------------------------------------------------------------------------
// Choosing the style

bool StartsWithIndicator(char c) {
  switch (c) {
    case '#':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '%':
    case '@':
    case '\'':
    case '"':
    case '`':
      return true;
    default:
      return false;
  }
}

bool PlainAllowed(std::string_view text, const Scan& scan) {
  if (scan.plain_indicator || scan.needs_escape || scan.line_feed) return false;
  const char first = text.front();
  if (first == ' ' || text.back() == ' ' || StartsWithIndicator(first)) return false;
  if ((first == '-' || first == '?' || first == ':') && (text.size() == 1 || text[1] == ' ')) {
    return false;
  }
  return !(text.starts_with("---") || text.starts_with("..."));
}

bool LiteralAllowed(std::string_view text, const Scan& scan) {
  return !scan.needs_escape && !scan.space_before_break && text.back() != ' ';
}

Style StyleFor(std::string_view text, const Scan& scan) {
  if (!scan.valid_utf8) return Style::kBinary;
  if (scan.line_feed) return LiteralAllowed(text, scan) ? Style::kLiteral : Style::kDoubleQuoted;
  if (scan.needs_escape || ReadsAsNonText(text)) return Style::kDoubleQuoted;
  return PlainAllowed(text, scan) ? Style::kPlain : Style::kSingleQuoted;
}

// ---------------------------------------------------------------------------
// Writing scalars

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that starts with `lead` (valid text assumed).
size_t SequenceLength(char lead) {
  const unsigned char c = static_cast<unsigned char>(lead);
  if (c < 0x80) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

// A space where a long value may break: past the width, between two
// non-spaces, neither first nor last.
bool IsFoldPoint(std::string_view text, size_t i, int column) {
  return text[i] == ' ' && column > kWidth && i > 0 && i + 1 < text.size() && text[i - 1] != ' ' &&
         text[i + 1] != ' ';
}

void AppendFold(std::string& out, int indent, int* column) {
  out += '\n';
  out.append(static_cast<size_t>(indent), ' ');
  *column = indent;
}

void AppendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Appends the escape of `cp` without its backslash; returns its width.
int AppendEscape(std::string& out, char32_t cp) {
  static constexpr struct {
    char32_t cp;
    char letter;
  } kShortForms[] = {{0x00, '0'},  {0x07, 'a'}, {0x08, 'b'},   {0x09, 't'},  {0x0A, 'n'},
                     {0x0B, 'v'},  {0x0C, 'f'}, {0x0D, 'r'},   {0x1B, 'e'},  {0x22, '"'},
                     {0x5C, '\\'}, {0x85, 'N'}, {0x2028, 'L'}, {0x2029, 'P'}};
  for (const auto& form : kShortForms) {
    if (form.cp == cp) {
      out += form.letter;
      return 1;
    }
  }
  if (cp <= 0xFF) {
    out += 'x';
    AppendHex(out, cp, 2);
    return 3;
  }
  out += 'u';
  AppendHex(out, cp, 4);
  return 5;
}

bool NeedsDoubleQuoteEscape(char32_t cp) {
  return cp == '"' || cp == '\\' || cp == '\n' ||
         (cp < 0x80 && IsAsciiControl(static_cast<unsigned char>(cp))) || NeedsEscape(cp);
}

// Writes a plain or single-quoted value from `column` on, folding at
// single spaces past the width onto lines indented by `indent`.
void AppendPlainOrSingle(std::string& out, std::string_view text, bool single, int column,
                         int indent) {
  if (single) {
    out += '\'';
    ++column;
  }
  // No fold can happen before a space at byte index kWidth - column + 1.
  if (column + static_cast<int>(text.size()) <= kWidth + 2 &&
      (!single || text.find('\'') == std::string_view::npos)) {
    out.append(text);
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (IsFoldPoint(text, i, column)) {
        AppendFold(out, indent, &column);
        continue;
      }
      if (single && c == '\'') {
        out += "''";
        column += 2;
        continue;
      }
      out += c;
      if (!IsContinuationByte(c)) ++column;
    }
  }
  if (single) out += '\'';
}

void AppendDoubleQuoted(std::string& out, std::string_view text, int column, int indent) {
  out += '"';
  ++column;
  for (size_t i = 0; i < text.size();) {
    if (IsFoldPoint(text, i, column)) {
      AppendFold(out, indent, &column);
      ++i;
      continue;
    }
    const size_t length = SequenceLength(text[i]);
    char32_t cp = static_cast<unsigned char>(text[i]);
    if (length > 1) DecodeUtf8(text, i, &cp);
    if (NeedsDoubleQuoteEscape(cp)) {
      out += '\\';
      column += 1 + AppendEscape(out, cp);
    } else {
      out.append(text.substr(i, length));
      ++column;
    }
    i += length;
  }
  out += '"';
}

// Writes the block header and lines of a literal block whose text holds a
// line feed; lines go at `indent`, empty lines stay empty.
void AppendLiteral(std::string& out, std::string_view text, int indent) {
  out += '|';
  // A leading space or empty line would mislead the reader's guess of the
  // indentation, so it is given.
  if (text.front() == ' ' || text.front() == '\n') out += '2';
  if (text.back() != '\n') {
    out += '-';
  } else if (text.size() == 1 || text[text.size() - 2] == '\n') {
    out += '+';
  }
  out += '\n';
  size_t start = 0;
  while (start < text.size()) {
    const size_t line_feed = text.find('\n', start);
    const size_t end = line_feed == std::string_view::npos ? text.size() : line_feed;
    if (end > start) {
      out.append(static_cast<size_t>(indent), ' ');
      out.append(text.substr(start, end - start));
    }
    out += '\n';
    if (line_feed == std::string_view::npos) break;
    start = line_feed + 1;
  }
}

void AppendBinary(std::string& out, std::string_view bytes, int indent) {
  const std::string encoded = EncodeBase64(bytes);
  out += "!!binary ";
  if (encoded.size() < kBinaryLine) {
    out += encoded;
    out += '\n';
    return;
  }
  out += "|\n";
  for (size_t i = 0; i < encoded.size(); i += kBinaryLine) {
    out.append(static_cast<size_t>(indent), ' ');
    out.append(encoded, i, kBinaryLine);
    out += '\n';
  }
}

}  // namespace

Style ChooseStyle(std::string_view text) { return StyleFor(text, ScanText(text)); }

bool PlainHolds(std::string_view text) {
  if (text.empty()) return false;
  const Scan scan = ScanText(text);
  return scan.valid_utf8 && PlainAllowed(text, scan);
}

bool AppendPlain(std::string_view text, int indent, int column, std::string* out) {
  if (!PlainHolds(text)) return false;
  AppendPlainOrSingle(*out, text, false, column, indent);
  *out += '\n';
  return true;
}

void AppendScalar(std::string_view text, int indent, int column, std::string* out) {
  const Scan scan = ScanText(text);
  switch (StyleFor(text, scan)) {
    case Style::kBinary:
      AppendBinary(*out, text, indent);
      return;
    case Style::kLiteral:
      AppendLiteral(*out, text, indent);
      return;
    case Style::kPlain:
      AppendPlainOrSingle(*out, text, false, column, indent);
      break;
    case Style::kSingleQuoted:
      AppendPlainOrSingle(*out, text, true, column, indent);
      break;
    case Style::kDoubleQuoted:
      AppendDoubleQuoted(*out, text, column, indent);
      break;
  }
  *out += '\n';
}

// ---------------------------------------------------------------------------
// Writer

Writer::Writer() = default;

Writer::Writer(Sink& sink, size_t block) : sink_(&sink), block_(block) {
  // Room for a block and the value that completes it, so that the buffer
  // seldom grows.
  out_.reserve(block + block / 4);
}

void Writer::HandOver() {
  // The unfinished last line stays: the column of what follows is counted
  // on it.
  const size_t line_feed = out_.rfind('\n');
  if (line_feed == std::string::npos) return;
  const size_t complete = line_feed + 1;
  if (!stopped_) stopped_ = !sink_->Take(std::string_view(out_).substr(0, complete));
  out_.erase(0, complete);
}

void Writer::Finish() {
  if (sink_ == nullptr || out_.empty()) return;
  if (!stopped_) stopped_ = !sink_->Take(out_);
  out_.clear();
}

void Writer::Reserve(size_t bytes) {
  out_.reserve(bytes);
  AdviseHugePages(out_.data(), out_.capacity());
}

void Writer::BeginMapping() { BeginCollection(true); }
void Writer::BeginSequence() { BeginCollection(false); }
void Writer::EndMapping() { EndCollection("{}"); }
void Writer::EndSequence() { EndCollection("[]"); }

void Writer::Continue(int entries) { stack_.back().entries += entries; }

void Writer::Key(std::string_view key) {
  StartEntry();
  out_.append(key);
  out_ += ':';
}

void Writer::String(std::string_view text) {
  const int indent = ValuePrefix() + kIndentStep;
  WriteScalar(text, indent, CurrentColumn());
  HandOverFullBlock();
}

void Writer::PlainString(std::string_view text) {
  const int indent = ValuePrefix() + kIndentStep;
  AppendPlainOrSingle(out_, text, false, CurrentColumn(), indent);
  out_ += '\n';
  HandOverFullBlock();
}

void Writer::BeginCollection(bool mapping) {
  Frame frame{mapping, 0, Opening::kLineStart};
  if (!stack_.empty()) {
    const Frame& holder = stack_.back();
    if (holder.mapping) {
      // A sequence under a key keeps the key's column; a mapping goes in.
      frame.indent = mapping ? holder.indent + kIndentStep : holder.indent;
      frame.opening = Opening::kAfterKey;
    } else {
      StartEntry();
      frame.indent = holder.indent + kIndentStep;
      frame.opening = Opening::kAfterDash;
    }
  }
  stack_.push_back(frame);
}

void Writer::EndCollection(std::string_view empty_form) {
  const Frame frame = stack_.back();
  stack_.pop_back();
  if (frame.entries > 0) return;
  if (frame.opening == Opening::kAfterKey) out_ += ' ';
  out_.append(empty_form);
  out_ += '\n';
  HandOverFullBlock();
}

void Writer::StartEntry() {
  if (stack_.empty()) return;
  Frame& frame = stack_.back();
  if (frame.entries++ == 0) {
    if (frame.opening == Opening::kAfterDash) {
      // The first entry shares the line of the enclosing "- ".
      if (!frame.mapping) out_ += "- ";
      return;
    }
    if (frame.opening == Opening::kAfterKey) out_ += '\n';
  }
  out_.append(static_cast<size_t>(frame.indent), ' ');
  if (!frame.mapping) out_ += "- ";
}

int Writer::ValuePrefix() {
  if (stack_.empty()) return 0;
  if (stack_.back().mapping) {
    out_ += ' ';
  } else {
    StartEntry();
  }
  return stack_.back().indent;
}

int Writer::CurrentColumn() const {
  const size_t line_feed = out_.rfind('\n');
  const size_t start = line_feed == std::string::npos ? 0 : line_feed + 1;
  int column = 0;
  for (size_t i = start; i < out_.size(); ++i) column += IsContinuationByte(out_[i]) ? 0 : 1;
  return column;
}

void Writer::WriteScalar(std::string_view text, int indent, int column) {
  AppendScalar(text, indent, column, &out_);
}

}  // namespace lorvex::yaml
