#include "lorvex/own_layout_read.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "lorvex/huge_pages.h"
#include "lorvex/keys.h"
#include "lorvex/text_pool.h"
#include "lorvex/ts.h"
#include "lorvex/yaml_node.h"
#include "lorvex/yaml_scalar.h"
#include "lorvex/yaml_write.h"

namespace lorvex {
namespace {

constexpr int kStep = 2;

// An item's keys as the writer writes them, in their order.
struct FieldName {
  std::string_view name;
  ItemKey key;
};
constexpr FieldName kFields[] = {{"todo", ItemKey::kTodo},         {"details", ItemKey::kDetails},
                                 {"schedule", ItemKey::kSchedule}, {"tags", ItemKey::kTags},
                                 {"subtasks", ItemKey::kSubtasks}, {"ts", ItemKey::kTs}};
constexpr int kNoField = -1;

// How a text stood in the file: kPlainAsWritten when plain and the writer
// writes it so too, kPlain when it would quote it ("123").
enum class Form : uint8_t { kPlainAsWritten, kPlain, kQuoted, kBlock };

// A character a YAML reader takes in a comment: printable, and no line
// break of its own (NEL, U+2028, U+2029). Tabs and the byte-order mark go
// to the general reading too.
bool CommentCharacter(utf8proc_int32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  return (cp < 0xD800 || cp >= 0xE000) && cp != 0xFFFE && cp != 0xFFFF;
}

bool CommentReads(const char* p, const char* end) {
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      if (!CommentCharacter(static_cast<unsigned char>(*p))) return false;
      ++p;
      continue;
    }
    utf8proc_int32_t cp;
    const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(p),
                                                     static_cast<utf8proc_ssize_t>(end - p), &cp);
    if (length <= 0 || !CommentCharacter(cp)) return false;
    p += length;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string* out) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The character of a one-letter escape of a double-quoted text; -1 for
// letters the writer does not use.
int32_t ShortEscape(char c) {
  switch (c) {
    case '0':
      return 0x00;
    case 'a':
      return 0x07;
    case 'b':
      return 0x08;
    case 't':
      return 0x09;
    case 'n':
      return 0x0A;
    case 'v':
      return 0x0B;
    case 'f':
      return 0x0C;
    case 'r':
      return 0x0D;
    case 'e':
      return 0x1B;
    case '"':
      return 0x22;
    case '\\':
      return 0x5C;
    case 'N':
      return 0x85;
    case 'L':
      return 0x2028;
    case 'P':
      return 0x2029;
    default:
      return -1;
  }
}

// Reads the document's lines from the first on. Every step answers false
// when the document leaves the layout, and the reading then ends. The
// position is always at the start of a line; every line ends with a line
// feed, the last one included.
class Scanner {
 public:
  Scanner(const char* data, size_t size, ReleasableBytes* releasable)
      : begin_(data), p_(data), end_(data + size), releasable_(releasable), pool_(size) {
    if (releasable_ != nullptr) {
      released_to_ = (releasable_->how.granule - PastMultiple(0)) & GranuleMask();
    }
  }

  bool Document(const DocumentLists& lists, size_t expected_items) {
    if (p_ != end_ && end_[-1] != '\n') return false;
    bool seen[3] = {false, false, false};
    size_t items = 0;
    for (;;) {
      if (!SkipBetweenEntries()) return false;
      if (p_ == end_) {
        // The whole document was read: what is left of the bytes goes back
        // too, before the lists' next user fills the heap again.
        Release(/*all=*/true);
        return true;
      }
      const char* colon = static_cast<const char*>(std::memchr(p_, ':', LineLength()));
      if (colon == nullptr) return false;
      const RootKey key = RootKeyOf(std::string_view(p_, static_cast<size_t>(colon - p_)));
      if (key == RootKey::kNone || seen[static_cast<int>(key)]) return false;
      seen[static_cast<int>(key)] = true;
      std::vector<Todo>* list = key == RootKey::kTodo        ? lists.todo
                                : key == RootKey::kScheduled ? lists.scheduled
                                                             : lists.done;
      const std::string_view rest(colon + 1, static_cast<size_t>(end_ - colon - 1));
      if (rest.starts_with(" []\n")) {
        p_ = colon + 5;
        continue;
      }
      if (!rest.starts_with('\n')) return false;
      p_ = colon + 2;
      // Room for all the items still expected, so that the list is not
      // moved as it grows.
      list->reserve(expected_items > items ? expected_items - items : 0);
      AdviseHugePages(list->data(), list->capacity() * sizeof(Todo));
      if (!Items(list, 0, 1)) return false;
      items += list->size();
    }
  }

 private:
  size_t LineLength() const {
    return static_cast<size_t>(static_cast<const char*>(std::memchr(p_, '\n', Left(p_))) - p_);
  }
  size_t Left(const char* p) const { return static_cast<size_t>(end_ - p); }
  const char* LineEnd(const char* p) const {
    return static_cast<const char*>(std::memchr(p, '\n', Left(p)));
  }

  // Passes blank lines and comment lines, which may stand between any two
  // entries.
  bool SkipBetweenEntries() {
    while (p_ != end_) {
      if (*p_ == '\n') {
        ++p_;
        continue;
      }
      if (*p_ != '#') return true;
      const char* line_end = LineEnd(p_);
      if (!CommentReads(p_, line_end)) return false;
      p_ = line_end + 1;
    }
    return true;
  }

  // The spaces at the start of the line at p.
  int Indentation(const char* p) const {
    const char* q = p;
    while (*q == ' ') ++q;
    return static_cast<int>(q - p);
  }
  // Whether the line at p begins with exactly `indent` spaces and then
  // something else than a space or its end.
  bool IndentedBy(const char* p, int indent) const {
    return Indentation(p) == indent && p[indent] != '\n';
  }

  // The items of a sequence whose dashes stand at `column`; ends at the
  // first line that is not one of them and is not indented further.
  bool Items(std::vector<Todo>* list, int column, int depth) {
    if (depth > kMaxEventDepth) return false;
    for (;;) {
      if (!SkipBetweenEntries()) return false;
      if (p_ == end_) return true;
      const int indent = Indentation(p_);
      if (indent > column) return false;
      if (indent < column ||
          std::string_view(p_ + indent, Left(p_ + indent)).substr(0, 2) != "- ") {
        return true;
      }
      if (depth == 1) Release();
      list->emplace_back();
      if (!Item(&list->back(), column, depth)) return false;
    }
  }

  // The item whose "- " stands at `column` of the current line.
  bool Item(Todo* todo, int column, int depth) {
    const char* at = p_ + column + kStep;
    if (FieldAt(at) != kNoField) return Fields(todo, at, column + kStep, depth);
    std::string_view text;
    Form form;
    if (!Scalar(at, column + kStep, column + kStep, &text, &form)) return false;
    SetText(text, form, &todo->todo);
    return true;
  }

  // The index in kFields of the key at p, followed by a colon and a space
  // or the line's end; kNoField for any other text.
  int FieldAt(const char* p) const {
    const std::string_view rest(p, Left(p));
    for (int i = 0; i < static_cast<int>(std::size(kFields)); ++i) {
      const std::string_view name = kFields[i].name;
      if (rest.size() > name.size() + 1 && rest.starts_with(name) && rest[name.size()] == ':' &&
          (rest[name.size() + 1] == ' ' || rest[name.size() + 1] == '\n')) {
        return i;
      }
    }
    return kNoField;
  }

  // The fields of an item's mapping whose keys stand at `column`, the first
  // at `key` on the current line; each key at most once, in any order.
  bool Fields(Todo* todo, const char* key, int column, int depth) {
    unsigned seen = 0;
    for (;;) {
      const int field = FieldAt(key);
      if (field == kNoField || (seen & (1U << field)) != 0) return false;
      seen |= 1U << field;
      const std::string_view name = kFields[field].name;
      const char* after = key + name.size() + 1;
      if (kFields[field].key == ItemKey::kSubtasks) {
        if (*after != '\n') return false;
        p_ = after + 1;
        if (!Subtasks(todo, column, depth + 1)) return false;
      } else {
        if (*after != ' ') return false;
        const int value_column = column + static_cast<int>(name.size()) + kStep;
        if (!Value(kFields[field].key, after + 1, column + kStep, value_column, todo)) {
          return false;
        }
      }
      if (!SkipBetweenEntries()) return false;
      if (p_ == end_) return true;
      const int indent = Indentation(p_);
      if (indent > column) return false;
      if (indent < column) return true;
      key = p_ + column;
    }
  }

  // An item's subtasks, gathered at their depth and then kept in a list of
  // exactly their number: a list grown item by item would hold up to twice
  // the room, and leave the smaller blocks it outgrew as holes in the heap.
  bool Subtasks(Todo* todo, int column, int depth) {
    while (gathered_.size() <= static_cast<size_t>(depth)) gathered_.emplace_back();
    std::vector<Todo>& gathered = gathered_[static_cast<size_t>(depth)];
    gathered.clear();
    if (!Items(&gathered, column, depth)) return false;
    if (!gathered.empty()) {
      todo->subtasks = BoxedVector<Todo>(std::vector<Todo>(
          std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end())));
    }
    gathered.clear();
    return true;
  }

  bool Value(ItemKey field, const char* at, int indent, int column, Todo* todo) {
    std::string_view text;
    Form form;
    if (!Scalar(at, indent, column, &text, &form)) return false;
    lorvex::Text* out = nullptr;
    switch (field) {
      case ItemKey::kTodo:
        out = &todo->todo;
        break;
      case ItemKey::kDetails:
        out = &todo->details;
        break;
      case ItemKey::kSchedule:
        out = &todo->schedule;
        break;
      case ItemKey::kTags:
        out = &todo->tags;
        break;
      case ItemKey::kTs:
        return Timestamp(text, form, &todo->ts);
      case ItemKey::kSubtasks:
      case ItemKey::kNone:
        return false;
    }
    SetText(text, form, out);
    return true;
  }

  void SetText(std::string_view text, Form form, lorvex::Text* out) {
    pool_.Set(text, out);
    if (form == Form::kPlainAsWritten) out->MarkWrittenPlain();
  }

  // The timestamp's own rules, on the scalar as the general reading would
  // hold it.
  bool Timestamp(std::string_view text, Form form, TS* ts) {
    if (form == Form::kBlock) return false;
    ts_.plain = form == Form::kPlain || form == Form::kPlainAsWritten;
    ts_.value.assign(text);
    ts_.tag = ts_.plain ? yaml::ResolvePlain(ts_.value) : yaml::Tag::kStr;
    return UnmarshalTS(ts_, ts).ok();
  }

  // A text value that starts at `at` on the current line, at `column`, its
  // further lines at `indent`; moves past its last line.
  bool Scalar(const char* at, int indent, int column, std::string_view* text, Form* form) {
    switch (*at) {
      case '"':
        *form = Form::kQuoted;
        return DoubleQuoted(at, indent, column, text);
      case '\'':
        *form = Form::kQuoted;
        return SingleQuoted(at, indent, column, text);
      case '|':
        *form = Form::kBlock;
        return Literal(at, indent, column, text);
      case '!':
        *form = Form::kBlock;
        return Binary(at, indent, column, text);
      default:
        if (!Plain(at, indent, column, text)) return false;
        *form = yaml::ReadsAsNonText(*text) ? Form::kPlain : Form::kPlainAsWritten;
        return true;
    }
  }

  // Whether the writer writes `text` at this place as the bytes from `at`
  // to the current position.
  bool WrittenAs(std::string_view text, int indent, int column, const char* at) {
    written_.clear();
    yaml::AppendScalar(text, indent, column, &written_);
    return written_ == std::string_view(at, static_cast<size_t>(p_ - at));
  }

  // The lines that continue a folded value: each at `indent`, not a comment.
  bool Continues(const char* p, int indent) const {
    return p != end_ && IndentedBy(p, indent) && p[indent] != '#';
  }

  // A plain text may be one the writer quotes, such as "123": every plain
  // scalar reads as its characters, save the spellings of null. One that
  // goes on over further lines must be folded as the writer folds.
  bool Plain(const char* at, int indent, int column, std::string_view* text) {
    const char* line_end = LineEnd(at);
    if (line_end == at) return false;
    p_ = line_end + 1;
    if (!Continues(p_, indent)) {
      // A value on one line reads as it stands, whether or not the writer
      // would have folded it.
      *text = std::string_view(at, static_cast<size_t>(line_end - at));
      return !SpellsNull(*text) && yaml::PlainHolds(*text);
    }
    text_.assign(at, line_end);
    while (Continues(p_, indent)) {
      line_end = LineEnd(p_);
      text_ += ' ';
      text_.append(p_ + indent, line_end);
      p_ = line_end + 1;
    }
    *text = text_;
    if (SpellsNull(*text)) return false;
    written_.clear();
    return yaml::AppendPlain(*text, indent, column, &written_) &&
           written_ == std::string_view(at, static_cast<size_t>(p_ - at));
  }

  static bool SpellsNull(std::string_view text) {
    return text == "~" || text == "null" || text == "Null" || text == "NULL";
  }

  // A quoted text's line break, at q: the writer's fold, read as one space.
  bool Fold(const char** q, int indent) {
    const char* next = *q + 1;
    if (next == end_ || !IndentedBy(next, indent)) return false;
    text_ += ' ';
    *q = next + indent;
    return true;
  }

  bool SingleQuoted(const char* at, int indent, int column, std::string_view* text) {
    text_.clear();
    const char* q = at + 1;
    for (;;) {
      if (q == end_) return false;
      if (*q == '\'') {
        if (q + 1 == end_ || q[1] != '\'') break;
        text_ += '\'';
        q += 2;
      } else if (*q == '\n') {
        if (!Fold(&q, indent)) return false;
      } else {
        text_ += *q++;
      }
    }
    if (q + 1 == end_ || q[1] != '\n') return false;
    p_ = q + 2;
    *text = text_;
    return WrittenAs(*text, indent, column, at);
  }

  bool DoubleQuoted(const char* at, int indent, int column, std::string_view* text) {
    text_.clear();
    const char* q = at + 1;
    for (;;) {
      if (q == end_) return false;
      if (*q == '"') break;
      if (*q == '\n') {
        if (!Fold(&q, indent)) return false;
      } else if (*q == '\\') {
        if (!Escape(&q)) return false;
      } else {
        text_ += *q++;
      }
    }
    if (q + 1 == end_ || q[1] != '\n') return false;
    p_ = q + 2;
    *text = text_;
    return WrittenAs(*text, indent, column, at);
  }

  // The escape at *q, one of those the writer writes.
  bool Escape(const char** q) {
    const char* e = *q + 1;
    if (e == end_) return false;
    int digits = 0;
    if (*e == 'x') {
      digits = 2;
    } else if (*e == 'u') {
      digits = 4;
    } else {
      const int32_t cp = ShortEscape(*e);
      if (cp < 0) return false;
      AppendUtf8(static_cast<char32_t>(cp), &text_);
      *q = e + 1;
      return true;
    }
    if (Left(e + 1) <= static_cast<size_t>(digits)) return false;
    char32_t cp = 0;
    for (int i = 1; i <= digits; ++i) {
      const int d = HexDigit(e[i]);
      if (d < 0) return false;
      cp = cp * 16 + static_cast<char32_t>(d);
    }
    if (cp >= 0xD800 && cp < 0xE000) return false;
    AppendUtf8(cp, &text_);
    *q = e + 1 + digits;
    return true;
  }

  bool Literal(const char* at, int indent, int column, std::string_view* text) {
    const char* h = at + 1;
    if (*h == '2') ++h;
    const char chomp = *h == '-' || *h == '+' ? *h++ : ' ';
    if (*h != '\n') return false;
    text_.clear();
    const char* q = h + 1;
    size_t content = 0;           // the text up to its last line that is not empty
    const char* content_end = q;  // and that line's end
    while (q != end_) {
      if (*q == '\n') {
        text_ += '\n';
        ++q;
        continue;
      }
      if (Indentation(q) < indent) break;
      const char* line_end = LineEnd(q);
      text_.append(q + indent, line_end);
      text_ += '\n';
      q = line_end + 1;
      content = text_.size();
      content_end = q;
    }
    if (chomp == '+') {
      p_ = q;
    } else {
      if (content == 0) return false;
      // Empty lines after a block that drops its last line breaks stand
      // between the entries.
      text_.resize(chomp == '-' ? content - 1 : content);
      p_ = content_end;
    }
    *text = text_;
    return WrittenAs(*text, indent, column, at);
  }

  bool Binary(const char* at, int indent, int column, std::string_view* text) {
    const std::string_view tag = "!!binary ";
    if (!std::string_view(at, Left(at)).starts_with(tag)) return false;
    const char* value = at + tag.size();
    std::string encoded;
    if (std::string_view(value, Left(value)).starts_with("|\n")) {
      p_ = value + 2;
      while (p_ != end_ && IndentedBy(p_, indent)) {
        const char* line_end = LineEnd(p_);
        encoded.append(p_ + indent, line_end);
        p_ = line_end + 1;
      }
    } else {
      const char* line_end = LineEnd(value);
      encoded.assign(value, line_end);
      p_ = line_end + 1;
    }
    if (!yaml::DecodeBase64(encoded, &text_)) return false;
    *text = text_;
    return WrittenAs(*text, indent, column, at);
  }

  // Gives back the bytes read past, in whole granules, once enough of them
  // have gathered, or `all` of them.
  void Release(bool all = false) {
    if (releasable_ == nullptr || releasable_->how.release == nullptr) return;
    const ByteRelease& how = releasable_->how;
    const size_t read = static_cast<size_t>(p_ - begin_);
    const size_t least = all ? 1 : how.every;
    if (read < released_to_ + least) return;
    const size_t end = read - PastMultiple(read);
    if (end < released_to_ + least) return;
    how.release(releasable_->data + released_to_, end - released_to_);
    released_to_ = end;
    releasable_->released = true;
  }
  size_t GranuleMask() const { return releasable_->how.granule - 1; }
  // How far the address at `offset` lies past a multiple of the granule.
  size_t PastMultiple(size_t offset) const {
    return (reinterpret_cast<uintptr_t>(begin_) + offset) & GranuleMask();
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  ReleasableBytes* const releasable_;
  size_t released_to_ = 0;
  TextPool pool_;  // the texts' bytes, which outlive the scanner
  // The subtasks being read at each depth; a deque, as a deeper level is
  // added while the levels above it are being filled.
  std::deque<std::vector<Todo>> gathered_;
  std::string text_;     // a text that needed decoding
  std::string written_;  // the writer's form of a text, for the check
  yaml::Node ts_;        // kept for its storage
};

}  // namespace

bool ReadOwnLayout(std::string_view bytes, const DocumentLists& lists, size_t expected_items) {
  Scanner scanner(bytes.data(), bytes.size(), nullptr);
  return scanner.Document(lists, expected_items);
}

bool ReadOwnLayout(ReleasableBytes* bytes, const DocumentLists& lists, size_t expected_items) {
  Scanner scanner(bytes->data, bytes->size, bytes);
  return scanner.Document(lists, expected_items);
}

}  // namespace lorvex
