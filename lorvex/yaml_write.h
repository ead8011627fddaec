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
//
// A writer builds the whole text in one string, or, given a sink, hands the
// text over in blocks of complete lines as it goes, keeping no more than a
// block and a value in memory.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex::yaml {

// Takes a writer's text in blocks.
class Sink {
 public:
  virtual ~Sink() = default;
  // Takes the next block, a run of complete lines. Returns false when it
  // takes no more; the writer then drops the rest of its text.
  virtual bool Take(std::string_view block) = 0;
};

// Gives a text in blocks, in order, as they are made.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Sets *block to the next block; false, with *block empty, after the
  // last. A block stays valid as long as the source lives.
  virtual bool Next(std::string_view* block) = 0;
  // Returns once every block is made, so that what the source reads may
  // change, whether or not they were taken yet. Safe to call while another
  // thread takes the blocks.
  virtual void MakeAll() = 0;
};

// The source of a text made whole: one block.
class WholeBlock final : public BlockSource {
 public:
  explicit WholeBlock(std::string_view text) : text_(text) {}
  bool Next(std::string_view* block) override {
    *block = given_ ? std::string_view() : text_;
    return !std::exchange(given_, true);
  }
  void MakeAll() override {}

 private:
  std::string_view text_;
  bool given_ = false;
};

// The size from which a writer with a sink hands its text over.
inline constexpr size_t kBlockSize = size_t{64} * 1024;

class Writer {
 public:
  // A writer that keeps the whole text.
  Writer();
  // A writer that hands the text to `sink` whenever at least `block` bytes
  // of it stand in its buffer, and the rest at Finish().
  explicit Writer(Sink& sink, size_t block = kBlockSize);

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
  // A text value known to take plain style (ChooseStyle), written so with no
  // test of its style.
  void PlainString(std::string_view text);

  // Counts `entries` entries of the innermost open collection as written
  // elsewhere: what follows is written exactly as it would follow them, and
  // the collection's end writes no empty form. So the pieces of one text
  // can be written apart, each by a writer of its own, and joined in order.
  void Continue(int entries);

  // Makes room for `bytes` of output, so that a long output is not copied
  // as it grows; a large one is advised for huge pages.
  void Reserve(size_t bytes);

  // The text written so far and not handed over; without a sink complete
  // once every collection is ended.
  const std::string& output() const { return out_; }
  std::string TakeOutput() { return std::move(out_); }

  // Hands the text not yet handed over to the sink.
  void Finish();
  // Whether the sink takes no more text: what is still to be written may be
  // skipped.
  bool stopped() const { return stopped_; }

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
  // Hands the complete lines of the buffer to the sink once a block's worth
  // stands there.
  void HandOverFullBlock() {
    if (out_.size() >= block_) HandOver();
  }
  void HandOver();

  std::string out_;
  std::vector<Frame> stack_;
  Sink* sink_ = nullptr;
  // Without a sink, no size hands anything over.
  size_t block_ = std::numeric_limits<size_t>::max();
  bool stopped_ = false;
};

// Appends `text` as the writer writes a value that starts at `column` (in
// characters), its continuation lines indented by `indent`: the style its
// rules choose, the folds, and the line feed that ends the value. A reader of
// the writer's own layout compares this with what it read.
void AppendScalar(std::string_view text, int indent, int column, std::string* out);

// Appends `text` in plain style at that place, folded as the writer folds,
// with its line feed, when plain style can hold it: the writer's test of
// plain style without its test of what the text resolves to, so texts such
// as "123" or "2022-03-05", which the writer quotes, are written plain too.
// False, with nothing appended, when plain style cannot hold the text.
bool AppendPlain(std::string_view text, int indent, int column, std::string* out);

// Whether plain style can hold `text` (as AppendPlain).
bool PlainHolds(std::string_view text);

// The style the writer chooses for a text, exposed for tests.
enum class Style { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kBinary };
Style ChooseStyle(std::string_view text);

}  // namespace lorvex::yaml
