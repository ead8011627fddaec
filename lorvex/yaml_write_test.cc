/*
 * Checks the YAML writer in three ways: against texts written out by hand, against libyaml's
 * emitter, and by reading its output back with libyaml's parser. A document is a flat list of
 * events, so one list can drive both writers. Texts come from a generator with a fixed seed, and
 * the layout functions place them into documents. Where the two writers differ on purpose, a table
 * entry either adjusts libyaml's output or takes the text out of that comparison; reading back has
 * no such exceptions. A sink that records its blocks checks the hand-over.
 */
#include "lorvex/yaml_write.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::yaml {
namespace {

// ---------------------------------------------------------------------------
// Documents described as events, so that the same document can go through
// our writer and through libyaml.

struct Event {
  // Only kKey and kValue use `text`; neither Replay() nor WriteLibyaml() reads it for the other
  // kinds. Nesting exists only through the order of the list: a start needs its end, and inside a
  // mapping a kKey is followed by one value or one collection.
  enum Kind { kMapStart, kMapEnd, kSeqStart, kSeqEnd, kKey, kValue } kind;
  std::string text;
};

using Events = std::vector<Event>;

// Makes one call on the writer per event and does not check the nesting, so an unbalanced list
// reaches the writer as it is. The writer comes from the caller, which lets the block tests pass
// one with a sink; Finish() is left to that caller.
void Replay(const Events& events, Writer& w) {
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kMapStart:
        w.BeginMapping();
        break;
      case Event::kMapEnd:
        w.EndMapping();
        break;
      case Event::kSeqStart:
        w.BeginSequence();
        break;
      case Event::kSeqEnd:
        w.EndSequence();
        break;
      case Event::kKey:
        w.Key(e.text);
        break;
      case Event::kValue:
        w.String(e.text);
        break;
    }
  }
}

std::string WriteOurs(const Events& events) {
  Writer w;
  Replay(events, w);
  return w.TakeOutput();
}

// An independent statement of the texts a reader resolves to non-strings,
// which libyaml's emitter knows nothing of: the oracle asks for double quotes
// for them.
bool ResolvesToNonString(const std::string& text) {
  // Compiled at the first call and kept for the later ones. The "^(...)$" makes one alternative
  // cover the whole text: "1:30" matches as a base 60 number, while in "1:60" the group takes ":6"
  // and the "0" left over fits nowhere, so that text counts as a string.
  static const regex_t* const kNonString = [] {
    static regex_t re;
    const int failed =
        regcomp(&re,
                "^(~|null|Null|NULL"
                "|[yYnN]|yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
                "|\\.(nan|NaN|Nan|NAN)|[-+]?\\.(inf|Inf|INF)|<<"
                "|[-+]?(0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+|[0-9][0-9_]*)"
                "|[-+]?([0-9][0-9_]*(\\.[0-9_]*)?|\\.[0-9][0-9_]*)([eE][-+]?[0-9]+)?"
                "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
                "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
                "(([Tt]|[ \t]+)[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}(\\.[0-9]*)?"
                "([ \t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?)$",
                REG_EXTENDED | REG_NOSUB);
    EXPECT_EQ(failed, 0);
    return &re;
  }();
  // No alternative of the pattern matches an empty text, yet a reader takes an empty plain value
  // for null, so this case is answered on its own.
  if (text.empty()) return true;
  // regexec() stops at the first null byte and would judge "12", a null byte and "x" as "12". None
  // of the forms contains a null byte, so the answer is known before the pattern is tried.
  if (text.find('\0') != std::string::npos) return false;
  return regexec(kNonString, text.c_str(), 0, nullptr, 0) == 0;
}

// The emitter calls this when it flushes its buffer, possibly several times per document, so the
// bytes are appended. `data` is the string given to yaml_emitter_set_output(); returning 1 reports
// success, where 0 would make the emitter fail.
int AppendToString(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<char*>(buffer), size);
  return 1;
}

// libyaml copies the bytes into the event and does not write to them, so the const string stays as
// it is and need not outlive the event's initialization. No length goes with the pointer; the
// caller passes it separately.
yaml_char_t* Chars(const std::string& s) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data()));
}

// libyaml's emitter in the writer's settings: block style, width 80, indent
// 2, Unicode output. Values get the style our rules pick before the
// emitter's own checks: a literal block for multi-line text, double quotes
// for what a reader would resolve, else whatever the emitter allows.
std::string WriteLibyaml(const Events& events) {
  std::string out;
  yaml_emitter_t emitter;
  yaml_emitter_initialize(&emitter);
  yaml_emitter_set_output(&emitter, AppendToString, &out);
  yaml_emitter_set_width(&emitter, 80);
  yaml_emitter_set_indent(&emitter, 2);
  yaml_emitter_set_unicode(&emitter, 1);
  // yaml_emitter_emit() takes over the event's content and frees it, even when it fails. That is
  // why one `event` variable serves the whole document without yaml_event_delete(). The emitter
  // may hold events back until it sees what follows, so `out` is complete only after the stream
  // end event.
  const auto emit = [&](yaml_event_t* event) {
    EXPECT_TRUE(yaml_emitter_emit(&emitter, event)) << emitter.problem;
  };
  yaml_event_t event;
  yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
  emit(&event);
  // The final 1 makes the document start implicit, which keeps "---" out of the output.
  yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
  emit(&event);
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kMapStart:
        yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        break;
      case Event::kMapEnd:
        yaml_mapping_end_event_initialize(&event);
        break;
      case Event::kSeqStart:
        yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                             YAML_BLOCK_SEQUENCE_STYLE);
        break;
      case Event::kSeqEnd:
        yaml_sequence_end_event_initialize(&event);
        break;
      case Event::kKey:
      case Event::kValue: {
        // Keys leave the choice to the emitter, and so do single-line values that a reader takes
        // for strings. The two styles set below are requests: the emitter still falls back from a
        // literal block to double quotes where the text does not allow a block, for example with a
        // space before a line break.
        yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
        if (e.kind == Event::kValue && e.text.find('\n') != std::string::npos) {
          style = YAML_LITERAL_SCALAR_STYLE;
        } else if (e.kind == Event::kValue && ResolvesToNonString(e.text)) {
          style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        }
        // The explicit length lets null bytes inside a text through. The two 1s allow the tag to
        // be left out in plain and in quoted style, so none is written. The initializer accepts
        // only valid UTF-8, so texts from Generator::Invalid() cannot go this way.
        yaml_scalar_event_initialize(&event, nullptr, nullptr, Chars(e.text),
                                     static_cast<int>(e.text.size()), 1, 1, style);
        break;
      }
    }
    emit(&event);
  }
  yaml_document_end_event_initialize(&event, 1);
  emit(&event);
  yaml_stream_end_event_initialize(&event);
  emit(&event);
  yaml_emitter_delete(&emitter);
  return out;
}

// Collects six bits per character in `group` and emits a byte once eight are there. For "//4=" the
// two slashes give 12 one bits: 0xFF goes out and 4 bits stay. The "4" adds 56, making 10 bits,
// and 0xFE goes out; the 2 bits left over are dropped. At a character outside the alphabet it
// returns false, with the bytes decoded so far already in `*out`.
bool DecodeBase64(std::string_view text, std::string* out) {
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+' || c == '/') {
      value = c == '+' ? 62 : 63;
    } else if (c == '=' || c == '\n') {
      // Padding and line breaks carry no bits. Line breaks do occur: a long "!!binary" value is
      // written as a literal block over several lines, and the parser returns it with the breaks
      // in it.
      continue;
    } else {
      return false;
    }
    group = group << 6 | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return true;
}

// Every scalar of the first document, in order, as libyaml's parser reads
// it; "!!binary" scalars decoded.
std::vector<std::string> ReadScalars(const std::string& yaml, std::string* error) {
  std::vector<std::string> scalars;
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(yaml.data()),
                               yaml.size());
  // Ends at the document's end event, which libyaml also reports when no "..." is written, or at
  // the first parse error. After an error the scalars read so far are still returned, so a caller
  // has to look at `*error` too; on success it is left untouched.
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      *error = parser.problem ? parser.problem : "parse error";
      break;
    }
    done = event.type == YAML_DOCUMENT_END_EVENT;
    if (event.type == YAML_SCALAR_EVENT) {
      // Built from pointer and length so that null bytes in the value survive. The event owns both
      // the value and the tag, so they are used before yaml_event_delete() below.
      std::string value(reinterpret_cast<char*>(event.data.scalar.value), event.data.scalar.length);
      const char* tag = reinterpret_cast<char*>(event.data.scalar.tag);
      // The parser expands the "!!" shorthand, so "!!binary" arrives as this full tag. A scalar
      // without a tag has a null pointer here.
      if (tag && std::string_view(tag) == "tag:yaml.org,2002:binary") {
        std::string decoded;
        if (!DecodeBase64(value, &decoded)) *error = "bad base64";
        value = decoded;
      }
      scalars.push_back(value);
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return scalars;
}

// Gives what ReadScalars() should return for the same document: keys and values together, in
// document order. Neither list records the nesting, so comparing them checks the texts and not the
// structure.
std::vector<std::string> ScalarsOf(const Events& events) {
  std::vector<std::string> scalars;
  for (const Event& e : events) {
    if (e.kind == Event::kKey || e.kind == Event::kValue) scalars.push_back(e.text);
  }
  return scalars;
}

// A text with its bytes made visible, for failure messages.
std::string Visible(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed, and the first byte of "é", 0xC3, would then be negative and no
    // index into kHex. As unsigned it gives "\xc3", followed by "\xa9" for the second byte.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------
// Layouts: one text placed where values stand in list files, at several
// columns. Each ends with a plain value so that no document ends in a text.

Events InSequence(const std::string& t) {
  // Counting from 0, the text starts at column 2 here, at 6 in UnderKey(), at 8 and 11 in
  // InItemMapping(), and at 4 and 13 in InSubtasks(). The spread matters because folding depends
  // on the column a space falls on, and the indentation of continued lines on the depth.
  return {{Event::kSeqStart, ""}, {Event::kValue, t}, {Event::kValue, "end"}, {Event::kSeqEnd, ""}};
}

Events UnderKey(const std::string& t) {
  return {{Event::kMapStart, ""}, {Event::kKey, "todo"}, {Event::kValue, t},
          {Event::kKey, "end"},   {Event::kValue, "x"},  {Event::kMapEnd, ""}};
}

Events InItemMapping(const std::string& t) {
  return {{Event::kSeqStart, ""}, {Event::kMapStart, ""},   {Event::kKey, "todo"},
          {Event::kValue, t},     {Event::kKey, "details"}, {Event::kValue, t},
          {Event::kMapEnd, ""},   {Event::kValue, "end"},   {Event::kSeqEnd, ""}};
}

// The deepest layout: a sequence under a key of a mapping that is itself an entry of a sequence
// under a key. The text stands once as an entry of the inner sequence and once as a value in a
// mapping inside it.
Events InSubtasks(const std::string& t) {
  return {{Event::kMapStart, ""},    {Event::kKey, "todo"},    {Event::kSeqStart, ""},
          {Event::kMapStart, ""},    {Event::kKey, "todo"},    {Event::kValue, "x"},
          {Event::kKey, "subtasks"}, {Event::kSeqStart, ""},   {Event::kValue, t},
          {Event::kMapStart, ""},    {Event::kKey, "details"}, {Event::kValue, t},
          {Event::kMapEnd, ""},      {Event::kSeqEnd, ""},     {Event::kMapEnd, ""},
          {Event::kSeqEnd, ""},      {Event::kKey, "end"},     {Event::kValue, "x"},
          {Event::kMapEnd, ""}};
}

// A layout added here joins the comparison with libyaml and the reading back. AllLayouts() picks
// from the list by index modulo its size, so its document changes as well.
const std::vector<std::function<Events(const std::string&)>> kLayouts = {InSequence, UnderKey,
                                                                         InItemMapping, InSubtasks};

// ---------------------------------------------------------------------------
// Generated texts

// Deterministic across platforms: the raw engine, no distributions.
class Generator {
 public:
  // Draws 5 and 6 both reach the default, so two texts in seven are ordinary words. The three wild
  // cases aim at 0 to 11 bytes, at 60 to 119, which is around the fold width, and at 0 to 219. A
  // length of 0 gives the empty text.
  std::string Text() {
    switch (Below(7)) {
      case 0:
        return Wild(Below(12));
      case 1:
        return Wild(60 + Below(60));
      case 2:
        return Wild(Below(220));
      case 3:
        return Fixed();
      case 4:
        return Lines();
      default:
        return Words(40 + Below(160));
    }
  }

  // Like Text(), with invalid UTF-8 bytes mixed in.
  std::string Invalid() {
    static const std::vector<std::string> kBad = {
        "\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"};
    std::string text = Text();
    // Below(0) would take a remainder by zero, so an empty text gets the bad bytes at position 0.
    // Otherwise `at` is at most size() - 1, and at least one byte of the text follows them.
    const size_t at = text.empty() ? 0 : Below(text.size());
    // Landing inside a multibyte character only breaks it further.
    return text.substr(0, at) + kBad[Below(kBad.size())] + text.substr(at);
  }

 private:
  // `n` must not be 0. The C++ standard fixes the numbers mt19937 yields but not what its
  // distributions make of them, hence the plain remainder. All draws move the same engine on, so
  // an added call shifts the texts that come after it.
  size_t Below(size_t n) { return static_cast<size_t>(engine_() % n); }

  std::string Word() {
    std::string w;
    for (size_t i = 0, n = 1 + Below(9); i < n; ++i) w += static_cast<char>('a' + Below(26));
    return w;
  }

  // Words with single spaces: the common text that folds.
  std::string Words(size_t length) {
    // Stops after the word that reaches `length`, so the text can run up to 10 characters over: ",
    // " and nine letters added at one short of it. Words(0) still gives one word. The text has no
    // space at either end, so a line that Lines() builds from it does not end in one, which would
    // rule out a literal block.
    std::string text = Word();
    while (text.size() < length) text += (Below(10) == 0 ? ", " : " ") + Word();
    return text;
  }

  // Words, spaces, line breaks, indicators and multibyte characters in
  // every position, now and then a character that needs an escape.
  std::string Wild(size_t length) {
    // An entry listed more than once is drawn more often; the single space stands here three
    // times. The entries of both tables are whole characters, so the text is valid UTF-8 in
    // whatever order they meet. `length` counts bytes, and the last piece may run past it.
    static const std::vector<std::string> kCommon = {
        " ",  " ", " ",  "  ", "   ", "\n",  "\n\n", " \n", "\n ", "'",     "\"",   ":",
        ": ", "#", " #", "-",  "- ",  "?",   "? ",   ",",   "[",   "]",     "{",    "}",
        "&",  "*", "!",  "|",  ">",   "%",   "@",    "`",   "\\",  "é",     "日本", "\u00a0",
        "€",  "0", "12", ".",  "~",   "---", "...",  "e",   "x",   "\ufffd"};
    // The null byte needs the count constructor: a "\0" literal would convert to an empty string
    // and add nothing to the text.
    static const std::vector<std::string> kRare = {
        "\t",     "\r",     "\x7f",   "\x01",   "\x1b",      std::string(1, '\0'),
        "\u0085", "\u0080", "\ufeff", "\u2028", "\U0001F389"};
    std::string text;
    while (text.size() < length) {
      // Of the 40 picks, 0 takes a rare character, 1 to 13 a word and 14 to 39 a common piece. One
      // character that needs an escape puts the whole text in double quotes, so a larger share of
      // them would leave fewer texts for the other styles.
      const size_t pick = Below(40);
      if (pick == 0) {
        text += kRare[Below(kRare.size())];
      } else if (pick < 14) {
        text += Word();
      } else {
        text += kCommon[Below(kCommon.size())];
      }
    }
    return text;
  }

  // Multi-line text: empty and indented lines, any number of trailing line
  // breaks.
  std::string Lines() {
    std::string text;
    for (size_t i = 0, n = 1 + Below(5); i < n; ++i) {
      if (i > 0) text += '\n';
      // Leaves an empty line, since the break before it is already written. With two lines and the
      // first one skipped, the text starts with a break, which makes the writer put an indentation
      // digit in the block's header. With a single skipped line the text may come out empty.
      if (Below(4) == 0) continue;
      if (Below(4) == 0) text += std::string(1 + Below(3), ' ');
      text += Words(Below(100));
    }
    // After a line with words, zero, one or two breaks here lead to "|-", "|" and "|+" when the
    // text is written as a literal block.
    return text + std::string(Below(3), '\n');
  }

  std::string Fixed() {
    // Short texts that random pieces would seldom hit, many of them on either side of a rule:
    // "1:30" is resolved by a reader and "1:60" is not, "a #b" holds a comment sign and "a#b" does
    // not, "- x" looks like an entry and "-x" does not.
    static const std::vector<std::string> kTexts = {"",
                                                    "yes",
                                                    "No",
                                                    "~",
                                                    "null",
                                                    "12",
                                                    "-3",
                                                    "0x1F",
                                                    "0o17",
                                                    "0b101",
                                                    "1_000",
                                                    "1.5",
                                                    ".5",
                                                    "1e3",
                                                    "1:30",
                                                    "1:60",
                                                    "2022-03-05",
                                                    "2022-3-5 10:00:00",
                                                    "2022-03-05T09",
                                                    ".inf",
                                                    "<<",
                                                    "09",
                                                    "1646467623",
                                                    "0 9 * * 1",
                                                    "72h",
                                                    "*/5 * * * *",
                                                    "-",
                                                    "?",
                                                    ":",
                                                    "a:",
                                                    "a #b",
                                                    "a#b",
                                                    "- x",
                                                    "-x",
                                                    "---x",
                                                    "...",
                                                    "\n",
                                                    "\n\n",
                                                    " \n",
                                                    "a\n",
                                                    "a\n\n"};
    return kTexts[Below(kTexts.size())];
  }

  // With a fixed seed each new Generator starts the same sequence, so GeneratedTexts() returns the
  // same texts in each test that calls it and a failure can be repeated.
  std::mt19937 engine_{20220305};
};

// ---------------------------------------------------------------------------
// Where our rules and libyaml's emitter differ on purpose.

struct KnownDifference {
  // KnownDifferencesDoDiffer compares this name with its own cases, so renaming an entry means
  // changing it there too.
  const char* name;
  const char* reason;
  bool (*applies)(const std::string& text);
  // Brings libyaml's output in line so that the rest is still compared;
  // without it the text is left out of the comparison.
  std::string (*align)(std::string libyaml) = nullptr;
};

const KnownDifference kKnownDifferences[] = {
    {"document end marker after a keep literal",
     "libyaml ends every document that holds a \"|+\" literal with \"...\"; we write no "
     "document markers, and the reader needs none",
     [](const std::string& t) {
       // These are the literal blocks that need "+" to keep their breaks. A text of one break
       // counts as well: it has no content line, and without "+" a reader would drop the break.
       // The style is asked first because a text such as a tab and two breaks is double-quoted and
       // has no block.
       return ChooseStyle(t) == Style::kLiteral && (t == "\n" || t.ends_with("\n\n"));
     },
     [](std::string libyaml) {
       // Cuts the four characters of the marker off the end. The layouts end in "end" or "end: x",
       // so these characters cannot be part of a value there.
       if (libyaml.ends_with("...\n")) libyaml.resize(libyaml.size() - 4);
       return libyaml;
     }},
    {"beyond U+FFFF",
     "libyaml escapes every character beyond U+FFFF (\\U0001F389), which forces double "
     "quotes even on multi-line text; we write such characters as they are",
     [](const std::string& t) {
       for (char c : t) {
         // In valid UTF-8 a byte from 0xF0 up starts a four-byte character, and those are the ones
         // beyond U+FFFF: "🎉" starts with 0xF0, "日" with 0xE6. The cast is needed where char is
         // signed, as the comparison would otherwise fail for these bytes.
         if (static_cast<unsigned char>(c) >= 0xF0) return true;
       }
       return false;
     }},
    {"line and paragraph separators",
     "libyaml takes U+2028 and U+2029 for line breaks and writes them raw in single quotes or "
     "literal blocks; we escape them (\\L, \\P) in double quotes, since a raw one in a plain "
     "value would end the line for a reader",
     [](const std::string& t) {
       return t.find("\u2028") != std::string::npos || t.find("\u2029") != std::string::npos;
     }},
    {"double-quoted fold before a run of spaces",
     "past the width libyaml's double quotes also break at a space that another space follows, "
     "escaping that one with a backslash; we break only at a single space, as in every style",
     [](const std::string& t) {
       // Long enough to reach column 80 from any column the layouts start at.
       return ChooseStyle(t) == Style::kDoubleQuoted && t.size() > 66 &&
              t.find("  ") != std::string::npos;
     }},
};

// The listed differences that apply to a text.
std::vector<const KnownDifference*> DifferencesFor(const std::string& text) {
  // Several entries can apply to one text, and the result keeps the table's order. The pointers
  // refer to the static table, so they stay valid after the return.
  std::vector<const KnownDifference*> found;
  for (const KnownDifference& d : kKnownDifferences) {
    if (d.applies(text)) found.push_back(&d);
  }
  return found;
}

std::vector<std::string> GeneratedTexts() {
  Generator g;
  std::vector<std::string> texts;
  texts.reserve(4000);
  for (int i = 0; i < 4000; ++i) texts.push_back(g.Text());
  return texts;
}

// ---------------------------------------------------------------------------
// Styles

TEST(ChooseStyleTest, PicksTheFirstStyleThatFits) {
  // Where several rules touch a text, the expected style pins which one wins. "a\n\tb" has two
  // lines, but its tab needs an escape, so it gets double quotes and no literal block. "2022-03-05
  // 09:07:03 " is no timestamp because of the space at its end, and that same space forbids plain
  // style, which leaves single quotes.
  const struct {
    std::string text;
    Style style;
  } kCases[] = {
      // Texts a reader would resolve.
      {"", Style::kDoubleQuoted},
      {"~", Style::kDoubleQuoted},
      {"null", Style::kDoubleQuoted},
      {"NULL", Style::kDoubleQuoted},
      {"yes", Style::kDoubleQuoted},
      {"Y", Style::kDoubleQuoted},
      {"n", Style::kDoubleQuoted},
      {"Off", Style::kDoubleQuoted},
      {"TRUE", Style::kDoubleQuoted},
      {".nan", Style::kDoubleQuoted},
      {"-.Inf", Style::kDoubleQuoted},
      {"<<", Style::kDoubleQuoted},
      {"123", Style::kDoubleQuoted},
      {"-1_000", Style::kDoubleQuoted},
      {"0x1F", Style::kDoubleQuoted},
      {"0o17", Style::kDoubleQuoted},
      {"017", Style::kDoubleQuoted},
      {"0b101", Style::kDoubleQuoted},
      {"1646467623", Style::kDoubleQuoted},
      {"1.5", Style::kDoubleQuoted},
      {".5", Style::kDoubleQuoted},
      {"+1e3", Style::kDoubleQuoted},
      {"1:30", Style::kDoubleQuoted},
      {"-12:30:45.5", Style::kDoubleQuoted},
      {"2022-03-05", Style::kDoubleQuoted},
      {"2022-3-5 10:00:00", Style::kDoubleQuoted},
      {"2022-03-05T09:07:03Z", Style::kDoubleQuoted},
      {"2022-03-05 09:07:03.5 +01:00", Style::kDoubleQuoted},
      // Near misses stay plain; "_" counts only between digits.
      {"yess", Style::kPlain},
      {"1_", Style::kPlain},
      {"0x_", Style::kPlain},
      {"1.5_", Style::kPlain},
      {"1_e5", Style::kPlain},
      {"nil", Style::kPlain},
      {"1:60", Style::kPlain},
      {"0x", Style::kPlain},
      {"1e", Style::kPlain},
      {".", Style::kPlain},
      {"2022-03-05T09", Style::kPlain},
      {"2022-03-05 09:07:03 ", Style::kSingleQuoted},
      {"72h", Style::kPlain},
      {"0 9 * * 1", Style::kPlain},
      {"it's fine", Style::kPlain},
      {"a,b", Style::kPlain},
      {"-x", Style::kPlain},
      {"?x", Style::kPlain},
      {"a:b", Style::kPlain},
      {"a#b", Style::kPlain},
      {"--x", Style::kPlain},
      {"日本 語 🎉", Style::kPlain},
      // Where plain style is not allowed.
      {"#x", Style::kSingleQuoted},
      {"a: b", Style::kSingleQuoted},
      {" lead", Style::kSingleQuoted},
      {"trail ", Style::kSingleQuoted},
      {"*/5 * * * *", Style::kSingleQuoted},
      {"- x", Style::kSingleQuoted},
      {"-", Style::kSingleQuoted},
      {"?", Style::kSingleQuoted},
      {":", Style::kSingleQuoted},
      {"---x", Style::kSingleQuoted},
      {"...", Style::kSingleQuoted},
      {"a:", Style::kSingleQuoted},
      {"a #b", Style::kSingleQuoted},
      {"'q'", Style::kSingleQuoted},
      {"@x", Style::kSingleQuoted},
      {"`x", Style::kSingleQuoted},
      // Characters that cannot stand literally.
      {"\t", Style::kDoubleQuoted},
      {"a\tb", Style::kDoubleQuoted},
      {"a\x7f", Style::kDoubleQuoted},
      {"a\r", Style::kDoubleQuoted},
      {"\xef\xbb\xbfx", Style::kDoubleQuoted},
      {"a\xc2\x85", Style::kDoubleQuoted},
      {"a\n\tb", Style::kDoubleQuoted},
      // Multi-line text.
      {"a\nb", Style::kLiteral},
      {"\n", Style::kLiteral},
      {" a\n", Style::kLiteral},
      {"a\n b", Style::kLiteral},
      {"a\nb ", Style::kDoubleQuoted},
      {"a \nb", Style::kDoubleQuoted},
      // Invalid UTF-8.
      {"\xff", Style::kBinary},
      {"a\xc3", Style::kBinary},
      {"\xc0\xaf", Style::kBinary},          // overlong "/"
      {"\xed\xa0\x80", Style::kBinary},      // surrogate
      {"\xf4\x90\x80\x80", Style::kBinary},  // beyond U+10FFFF
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ChooseStyle(c.text), c.style) << Visible(c.text);
  }
}

// ---------------------------------------------------------------------------
// Documents

TEST(WriterTest, WritesNestedItemList) {
  Writer w;
  w.BeginSequence();
  w.String("buy milk");
  w.BeginMapping();
  w.Key("todo");
  w.String("water the plants");
  w.Key("schedule");
  w.String("72h");
  w.Key("ts");
  w.String("Sat Mar  5 09:07:03 CET 2022");
  w.EndMapping();
  w.BeginMapping();
  w.Key("todo");
  w.String("renovate");
  w.Key("subtasks");
  w.BeginSequence();
  w.String("paint the hall");
  w.BeginMapping();
  w.Key("todo");
  w.String("new floor");
  w.Key("details");
  w.String("oak\nnot pine");
  w.EndMapping();
  // A sequence directly inside a sequence: its first entry follows the outer dash on the same
  // line, giving "- - deep", and its second stands on a line of its own with the dash at the inner
  // column, 4.
  w.BeginSequence();
  w.String("deep");
  w.BeginMapping();
  w.Key("a");
  w.String("1:30");
  w.Key("b");
  // A mapping under a key goes two columns deeper than the key, "c" at 8 below "b" at 6, unlike
  // the sequence under "subtasks", whose dashes stand at the key's own column.
  w.BeginMapping();
  w.Key("c");
  w.String("d");
  w.EndMapping();
  w.EndMapping();
  w.EndSequence();
  w.EndSequence();
  w.EndMapping();
  w.String("yes");
  w.String("");
  w.EndSequence();
  EXPECT_EQ(w.output(),
            "- buy milk\n"
            "- todo: water the plants\n"
            "  schedule: 72h\n"
            "  ts: Sat Mar  5 09:07:03 CET 2022\n"
            "- todo: renovate\n"
            "  subtasks:\n"
            "  - paint the hall\n"
            "  - todo: new floor\n"
            "    details: |-\n"
            "      oak\n"
            "      not pine\n"
            "  - - deep\n"
            "    - a: \"1:30\"\n"
            "      b:\n"
            "        c: d\n"
            "- \"yes\"\n"
            "- \"\"\n");
}

TEST(WriterTest, WritesEmptyCollectionsInline) {
  const struct {
    const char* name;
    Events events;
    std::string want;
  } kCases[] = {
      {"empty document sequence", {{Event::kSeqStart, ""}, {Event::kSeqEnd, ""}}, "[]\n"},
      {"empty document mapping", {{Event::kMapStart, ""}, {Event::kMapEnd, ""}}, "{}\n"},
      {"list document",
       {{Event::kMapStart, ""},
        {Event::kKey, "todo"},
        {Event::kSeqStart, ""},
        {Event::kValue, "buy milk"},
        {Event::kSeqEnd, ""},
        {Event::kKey, "scheduled"},
        {Event::kSeqStart, ""},
        {Event::kSeqEnd, ""},
        {Event::kKey, "done"},
        {Event::kSeqStart, ""},
        {Event::kSeqEnd, ""},
        {Event::kMapEnd, ""}},
       "todo:\n- buy milk\nscheduled: []\ndone: []\n"},
      {"in a sequence",
       {{Event::kSeqStart, ""},
        {Event::kSeqStart, ""},
        {Event::kSeqEnd, ""},
        {Event::kMapStart, ""},
        {Event::kMapEnd, ""},
        {Event::kSeqEnd, ""}},
       "- []\n- {}\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteOurs(c.events), c.want) << c.name;
  }
}

// The sign after "|" tells how the text ends: "-" for no break, none for one, "+" for more. The
// digit appears when the text starts with a space or a break, because a reader takes the
// indentation from the first line with content: for " a\nb\n" it would find 3 columns where the
// block has 2.
TEST(WriterTest, WritesLiteralBlockIndicators) {
  const struct {
    std::string text;
    std::string want;
  } kCases[] = {
      {"a\nb\n", "- |\n  a\n  b\n"},
      {"a\nb", "- |-\n  a\n  b\n"},
      {"a\nb\n\n", "- |+\n  a\n  b\n\n"},
      {" a\nb\n", "- |2\n   a\n  b\n"},
      {"\na", "- |2-\n\n  a\n"},
      {"\n\n", "- |2+\n\n\n"},
      {"\n", "- |2+\n\n"},
      {"a\n\n\nb", "- |-\n  a\n\n\n  b\n"},
      {"a\n  b\n", "- |\n  a\n    b\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteOurs(InSequence(c.text)), c.want + "- end\n") << Visible(c.text);
  }
  // Under a key the block goes one level deeper than the key.
  EXPECT_EQ(WriteOurs(InSubtasks("a\nb")),
            "todo:\n"
            "- todo: x\n"
            "  subtasks:\n"
            "  - |-\n"
            "    a\n"
            "    b\n"
            "  - details: |-\n"
            "      a\n"
            "      b\n"
            "end: x\n");
}

TEST(WriterTest, KeepLiteralEndsDocumentWithoutMarker) {
  Writer w;
  w.BeginSequence();
  w.String("a\n\n");
  w.EndSequence();
  EXPECT_EQ(w.output(), "- |+\n  a\n\n");
}

TEST(WriterTest, FoldsLongValuesPastEightyColumns) {
  // Nine words of nine letters, each with a space: 90 columns. Wherever the
  // value starts, its first space past column 80 is the one at index 79 (69
  // after "  - details: ").
  std::string w;
  for (char c = 'a'; c < 'j'; ++c) w += std::string(9, c) + ' ';
  // Long enough for two folds. The second line starts at column 2 again, so its break is 80
  // characters further on: the space at index 159 stands at column 2 + 79 = 81, and the third line
  // starts at index 160.
  const std::string ww = w + w + "end";
  const struct {
    const char* name;
    Events events;
    std::string want;
  } kCases[] = {
      {"plain in a sequence", InSequence(w + "end"),
       "- " + w.substr(0, 79) + "\n  " + w.substr(80) + "end\n- end\n"},
      {"plain over three lines", InSequence(ww),
       "- " + ww.substr(0, 79) + "\n  " + ww.substr(80, 79) + "\n  " + ww.substr(160) +
           "\n- end\n"},
      {"single-quoted under a key", UnderKey("#" + w + "end"),
       "todo: '#" + w.substr(0, 79) + "\n  " + w.substr(80) + "end'\nend: x\n"},
      {"double-quoted under a key", UnderKey("\t" + w + "end"),
       "todo: \"\\t" + w.substr(0, 79) + "\n  " + w.substr(80) + "end\"\nend: x\n"},
      {"nested", InSubtasks(w + "end"),
       "todo:\n- todo: x\n  subtasks:\n  - " + w.substr(0, 79) + "\n    " + w.substr(80) +
           "end\n  - details: " + w.substr(0, 69) + "\n      " + w.substr(70) + "end\nend: x\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteOurs(c.events), c.want) << c.name;
  }
}

TEST(WriterTest, FoldsOnlyAtSingleSpacesPastTheWidth) {
  // With "- " in front, the space after 78 letters stands at column 80, counted from 0, and the
  // one after 79 at column 81. In the two-byte "é" case the space stands at column 80 by
  // characters and stays; counted in bytes it would be at 84 and break.
  const std::string a78(78, 'a');
  const std::string a79(79, 'a');
  const std::string a80(80, 'a');
  const struct {
    std::string text;
    std::string want;
  } kCases[] = {
      // A space at column 80 stays; one at 81 breaks, even before the last
      // character.
      {a78 + " b c", a78 + " b\n  c"},
      {a79 + " b", a79 + "\n  b"},
      // Never at a space beside another space.
      {a78 + " b  c d", a78 + " b  c\n  d"},
      // Never at the first or last character.
      {" " + a80 + " ", "' " + a80 + " '"},
      // Columns count characters, not bytes.
      {"éééé" + std::string(74, 'a') + " b", "éééé" + std::string(74, 'a') + " b"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteOurs(InSequence(c.text)), "- " + c.want + "\n- end\n") << Visible(c.text);
  }
  // Keys are never folded; the value after a long one is.
  Writer long_key;
  long_key.BeginMapping();
  // The key and its ": " take 163 columns, so the value starts past the width and breaks at its
  // very first space.
  long_key.Key(a80 + " " + a80);
  long_key.String("v w");
  long_key.EndMapping();
  EXPECT_EQ(long_key.output(), a80 + " " + a80 + ": v\n  w\n");
}

TEST(WriterTest, EscapesInDoubleQuotes) {
  // Characters with a short escape get it, others a hexadecimal one: two digits for U+0080, four
  // for U+FEFF. "a \nb\n" needs no escape for any character as such; it is here because the space
  // before a break rules out a literal block, so its breaks are written as "\n".
  const struct {
    std::string text;
    std::string want;
  } kCases[] = {
      {"a\tb\"c\\", "\"a\\tb\\\"c\\\\\""},
      {std::string("\0\a\b\v\f\r\x1b", 7), "\"\\0\\a\\b\\v\\f\\r\\e\""},
      {"\x01\x7f", "\"\\x01\\x7F\""},
      {"\xc2\x85\xc2\x80\xef\xbb\xbf", "\"\\N\\x80\\uFEFF\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\L\\P\""},
      {"a \nb\n", "\"a \\nb\\n\""},
      {"é🎉\t", "\"é🎉\\t\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WriteOurs(InSequence(c.text)), "- " + c.want + "\n- end\n") << Visible(c.text);
  }
}

TEST(WriterTest, WritesInvalidUtf8AsBinary) {
  EXPECT_EQ(WriteOurs(UnderKey("\xff\xfe")), "todo: !!binary //4=\nend: x\n");
  EXPECT_EQ(WriteOurs(InSequence("a\xff")), "- !!binary Yf8=\n- end\n");
  // 51 bytes encode to 68 characters, 52 to 72: one line, then a block.
  std::string fh16;
  // "YWFh" encodes "aaa", so `fh16` stands for 48 letters in 64 characters. The byte 0xFF with two
  // more letters gives "/2Fh", which makes 68 characters for 51 bytes. One more letter adds
  // "YQ==": 72 characters, written as a block whose first line holds 70.
  for (int i = 0; i < 16; ++i) fh16 += "YWFh";
  EXPECT_EQ(WriteOurs(InSequence("\xff" + std::string(50, 'a'))),
            "- !!binary /2Fh" + fh16 + "\n- end\n");
  EXPECT_EQ(WriteOurs(UnderKey("\xff" + std::string(51, 'a'))),
            "todo: !!binary |\n  /2Fh" + fh16 + "YQ\n  ==\nend: x\n");
}

// ---------------------------------------------------------------------------
// Blocks

// Keeps the blocks handed to it; takes no more after `limit` of them.
class BlockSink final : public Sink {
 public:
  explicit BlockSink(size_t limit = SIZE_MAX) : limit_(limit) {}
  bool Take(std::string_view block) override {
    // Stores a copy before deciding, so the block that reaches the limit is kept too. With a limit
    // of 2 the first call returns true (1 < 2) and the second false (2 < 2).
    blocks.emplace_back(block);
    return blocks.size() < limit_;
  }
  std::string Joined() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
  std::vector<std::string> blocks;

 private:
  size_t limit_;
};

// Every generated text in every layout, one document: folds, literal
// blocks, escapes and !!binary at every depth.
Events AllLayouts() {
  Events all = {{Event::kSeqStart, ""}};
  const std::vector<std::string> texts = GeneratedTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each text goes through one layout, chosen by its index: texts 0 and 4 both go to
    // InSequence(), text 1 to UnderKey(). The layouts' documents become entries of one outer
    // sequence, so their values stand deeper than in a document of their own.
    const Events one = kLayouts[i % kLayouts.size()](texts[i]);
    all.insert(all.end(), one.begin(), one.end());
  }
  all.push_back({Event::kMapStart, ""});
  all.push_back({Event::kMapEnd, ""});
  all.push_back({Event::kSeqEnd, ""});
  return all;
}

TEST(WriterBlocksTest, BlocksJoinToTheWholeText) {
  const Events events = AllLayouts();
  const std::string whole = WriteOurs(events);
  // Makes sure that even the largest block size below has to hand over several times; with a
  // shorter text that round would prove little.
  ASSERT_GT(whole.size(), 3 * kBlockSize);
  for (const size_t block : {size_t{1}, size_t{100}, size_t{4096}, kBlockSize}) {
    BlockSink sink;
    Writer w(sink, block);
    Replay(events, w);
    w.Finish();
    EXPECT_TRUE(w.output().empty()) << block;
    ASSERT_EQ(sink.Joined(), whole) << block;
    // Bounds the average block to less than 1024 bytes over the asked size, so a writer that kept
    // collecting and handed over late would fail here.
    ASSERT_GT(sink.blocks.size(), whole.size() / (block + 1024)) << block;
    for (size_t i = 0; i < sink.blocks.size(); ++i) {
      const std::string& b = sink.blocks[i];
      EXPECT_EQ(b.back(), '\n') << block << " block " << i;
      // The last block is whatever Finish() finds and may be smaller than `block`, so only the
      // ones before it have to reach the size.
      if (i + 1 < sink.blocks.size()) {
        EXPECT_GE(b.size(), block) << block << " block " << i;
      }
    }
  }
}

TEST(WriterBlocksTest, ColumnsCountOnTheLineAfterAHandOver) {
  // The value after the key folds where its line passes the width: at the
  // first space, not at the second, as it would if the key were not
  // counted.
  const std::string long_value = std::string(70, 'a') + " " + std::string(20, 'b') + " c";
  // "second_key: " takes 12 columns, so the first space, at index 70, stands at column 82 and
  // breaks. By then the line above has gone to the sink, so the column has to come from the line
  // still in the buffer.
  BlockSink sink;
  Writer w(sink, 1);
  w.BeginMapping();
  w.Key("first");
  w.String("x");
  w.Key("second_key");
  w.String(long_value);
  w.EndMapping();
  w.Finish();
  EXPECT_EQ(sink.blocks,
            (std::vector<std::string>{
                "first: x\n",
                "second_key: " + std::string(70, 'a') + "\n  " + std::string(20, 'b') + " c\n",
            }));
}

TEST(WriterBlocksTest, SinkThatTakesNoMoreStopsTheHandOver) {
  BlockSink sink(2);
  Writer w(sink, 1);
  w.BeginSequence();
  for (int i = 0; i < 5; ++i) {
    // Checked before the item is written. Items 0 and 1 each go to the sink during their own
    // String() call, and the second Take() returns false, so the writer reports the stop from i =
    // 2 on. Items 2 to 4 are dropped, and nothing of them is left in the buffer.
    EXPECT_EQ(w.stopped(), i >= 2) << i;
    w.String("item " + std::to_string(i));
  }
  w.EndSequence();
  w.Finish();
  EXPECT_TRUE(w.stopped());
  EXPECT_EQ(sink.blocks, (std::vector<std::string>{"- item 0\n", "- item 1\n"}));
  EXPECT_TRUE(w.output().empty());
}

// ---------------------------------------------------------------------------
// libyaml's emitter as the oracle

TEST(WriterDifferentialTest, MatchesLibyamlEmitter) {
  int failures = 0;
  int compared = 0;
  for (const std::string& text : GeneratedTexts()) {
    const std::vector<const KnownDifference*> differences = DifferencesFor(text);
    // One applicable entry without `align` takes the text out, even if another has one. This also
    // means that `align` is set for all entries in the loop below.
    if (std::any_of(differences.begin(), differences.end(),
                    [](const KnownDifference* d) { return d->align == nullptr; })) {
      continue;
    }
    for (const auto& layout : kLayouts) {
      const Events events = layout(text);
      const std::string ours = WriteOurs(events);
      std::string theirs = WriteLibyaml(events);
      for (const KnownDifference* d : differences) theirs = d->align(theirs);
      ++compared;
      // `failures` rises only on a mismatch and counts all of them, while just the first ten are
      // printed.
      if (ours != theirs && ++failures <= 10) {
        ADD_FAILURE() << "text " << Visible(text) << "\nours:\n" << ours << "libyaml:\n" << theirs;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // Keeps the exceptions from emptying the test: 4000 texts in four layouts make 16000
  // comparisons, so this fails once 1500 or more texts are left out.
  EXPECT_GT(compared, 10000);
}

TEST(WriterDifferentialTest, KnownDifferencesDoDiffer) {
  // Each listed difference is real: libyaml writes these texts otherwise.
  const struct {
    // Each text must meet exactly one entry of the table, so that the difference found below
    // belongs to that entry. "party 🎉\nnow\n" ends in a single break for this reason; with two,
    // the entry for keep literals would apply as well.
    const char* name;
    std::string text;
  } kCases[] = {
      {"document end marker after a keep literal", "a\n\n"},
      {"beyond U+FFFF", "party 🎉\nnow\n"},
      {"line and paragraph separators", "a\u2028b"},
      {"double-quoted fold before a run of spaces", "\t" + std::string(80, 'a') + "  b"},
  };
  for (const auto& c : kCases) {
    const std::vector<const KnownDifference*> d = DifferencesFor(c.text);
    ASSERT_EQ(d.size(), 1u) << c.name;
    EXPECT_STREQ(d[0]->name, c.name);
    EXPECT_NE(WriteOurs(InSequence(c.text)), WriteLibyaml(InSequence(c.text))) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Reading back

TEST(WriterReadBackTest, LibyamlReadsBackEveryText) {
  Generator g;
  std::vector<std::string> texts = GeneratedTexts();
  for (int i = 0; i < 500; ++i) {
    texts.push_back(g.Invalid());
    // Confirms that the inserted bytes did make the text invalid, as otherwise the loop would read
    // back ordinary text in place of "!!binary".
    ASSERT_EQ(ChooseStyle(texts.back()), Style::kBinary) << Visible(texts.back());
  }
  // 200 bytes give 268 base64 characters, enough for a block of several lines. The texts after it
  // hold characters beyond U+FFFF, which the comparison with libyaml's emitter leaves out, in
  // plain style and in folded double quotes.
  texts.emplace_back(200, '\xff');
  texts.emplace_back("🎉 party");
  texts.push_back("𠀀𠀁 " + std::string(90, 'x') + " 🎉 \n");
  texts.emplace_back("a\n\n");
  int failures = 0;
  for (const std::string& text : texts) {
    for (const auto& layout : kLayouts) {
      const Events events = layout(text);
      const std::string yaml = WriteOurs(events);
      std::string error;
      const std::vector<std::string> got = ReadScalars(yaml, &error);
      if ((!error.empty() || got != ScalarsOf(events)) && ++failures <= 10) {
        ADD_FAILURE() << "text " << Visible(text) << " error " << error << "\n" << yaml;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The layouts put a value after the text, so a keep literal at the very end of a document is
// tested on its own: both breaks must come back although no "..." follows them.
TEST(WriterReadBackTest, DocumentEndingInKeepLiteralReadsBack) {
  std::string error;
  EXPECT_EQ(ReadScalars(
                WriteOurs({{Event::kSeqStart, ""}, {Event::kValue, "a\n\n"}, {Event::kSeqEnd, ""}}),
                &error),
            std::vector<std::string>{"a\n\n"});
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace lorvex::yaml
