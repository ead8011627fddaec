// The YAML writer of the list files' house style.
//
// Block mappings and sequences, two spaces per level, a sequence under a key
// not indented further, "[]" for an empty sequence, no document markers, no
// comments, anchors or tags other than "!!binary". Every text value gets the
// first style that fits: a literal block for multi-line text, double quotes
// for text a reader would resolve to something else, plain where allowed and
// else single quotes, double quotes with escapes for characters that cannot
// stand literally. Plain and quoted values fold past 80 columns. Invalid UTF-8
// is written as base64 tagged "!!binary". Unicode characters, those beyond
// U+FFFF included, are written as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvex::yaml {

class Writer {
 public:
  Writer();

  // Collections. A mapping's entries are Key() followed by one value (a
  // String() or a collection).
  void BeginMapping();
  void EndMapping();
  void BeginSequence();
  void EndSequence();

  // A mapping key; keys are written plain and never folded.
  void Key(std::string_view key);

  // A text value, in the style the rules choose.
  void String(std::string_view text);

  // Makes room for `bytes` of output, so that a long output is not copied
  // as it grows; a large one is advised for huge pages.
  void Reserve(size_t bytes);

  // The text written so far; complete once every collection is ended.
  const std::string& output() const { return out_; }
  std::string TakeOutput() { return std::move(out_); }

 private:
  // What stands on the output before a collection's first entry.
  enum class Opening {
    kLineStart,  // the document itself: the entry starts a line
    kAfterKey,   // "key:" ends the line above the entries
    kAfterDash,  // "- " of the enclosing entry; the first entry follows it
  };
  // An open collection.
  struct Frame {
    bool mapping;
    int indent;  // column of the keys or dashes
    Opening opening;
    int entries = 0;
  };

  void BeginCollection(bool mapping);
  void EndCollection(std::string_view empty_form);
  // Writes what stands before an entry of the innermost collection: its
  // indentation, and "- " in a sequence.
  void StartEntry();
  // Writes what stands before a text value; returns the column of the key or
  // "- " that holds it.
  int ValuePrefix();
  // The number of characters on the last line of the output.
  int CurrentColumn() const;
  void WriteScalar(std::string_view text, int indent, int column);

  std::string out_;
  std::vector<Frame> stack_;
};

// The style the writer chooses for a text, exposed for tests.
enum class Style { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kBinary };
Style ChooseStyle(std::string_view text);

}  // namespace lorvex::yaml
