// Text: an owned byte string of 16 bytes, the type of an item's texts.
//
// An item holds four texts, most of them short or empty, and a list holds
// up to millions of items: the standard string's 32 bytes per text made the
// records twice as large as their contents. A Text keeps up to 15 bytes
// inline, without allocating, and longer texts on the heap in a block of
// exactly their size (texts are set once and rarely change, so no spare
// capacity is kept).
//
// A reading makes its longer texts in a TextPool (text_pool.h) instead: in
// large chunks shared by many texts, without a heap block and its header
// each. Such a text is still a plain value: a copy owns its own bytes on the
// heap, a move takes the bytes and leaves the source empty, and a chunk
// lives on while any text points into it, whichever thread ends the last
// one, so nothing ties a Text to the reading or the document it came from.
// It may hold any bytes, NUL and invalid UTF-8 included; its bytes are not
// terminated by a NUL, so it has no c_str().
//
// Beside its bytes a text carries one bit: that the writer writes it plain
// just as it stands (yaml_write.h), set by the reading that found it so, so
// that writing it back needs no test of its style. A copy keeps it; any
// change of the bytes clears it.
//
// GoogleTest prints it as a quoted string through its string_view
// conversion.
#pragma once

#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lorvex {

class Text {
 public:
  static constexpr size_t kInlineCapacity = 15;
  static constexpr size_t npos = std::string_view::npos;

  Text() noexcept { SetInlineSize(0); }
  // Implicit, as the standard string's, so that an item's texts are set
  // from literals, views and strings alike.
  Text(std::string_view s) { Init(s); }
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(const Text& other) {
    Init(other.view());
    if (other.written_plain()) MarkWrittenPlain();
  }
  Text(Text&& other) noexcept {
    std::memcpy(rep_, other.rep_, sizeof rep_);
    other.SetInlineSize(0);
  }
  ~Text() {
    if (IsOutOfLine()) ReleaseOutOfLine();
  }

  Text& operator=(const Text& other) {
    if (this != &other) {
      assign(other.view());
      if (other.written_plain()) MarkWrittenPlain();
    }
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      if (IsOutOfLine()) ReleaseOutOfLine();
      std::memcpy(rep_, other.rep_, sizeof rep_);
      other.SetInlineSize(0);
    }
    return *this;
  }
  Text& operator=(std::string_view s) { return assign(s); }
  Text& operator=(const char* s) { return assign(std::string_view(s)); }
  Text& operator=(const std::string& s) { return assign(std::string_view(s)); }

  // Replaces the bytes; `s` may point into this text's own bytes.
  Text& assign(std::string_view s);
  // Appends `s`, which may point into this text's own bytes. A text on the
  // heap moves to a new block of exactly its new size: fine for the rare
  // text that grows, not for building one piece by piece.
  Text& operator+=(std::string_view s);
  void clear() noexcept;

  const char* data() const noexcept { return IsOutOfLine() ? OutOfLineData() : InlineData(); }
  size_t size() const noexcept {
    return IsOutOfLine() ? OutOfLineSize()
                         : kInlineCapacity - (size_t{rep_[kTag]} & kInlineSizeBits);
  }
  // Only an inline text is empty.
  bool empty() const noexcept { return rep_[kTag] == kInlineCapacity; }

  std::string_view view() const noexcept { return {data(), size()}; }

  // Whether the writer is known to write this text plain as it stands.
  bool written_plain() const noexcept {
    return IsOutOfLine() ? (rep_[kTag] & kOutOfLinePlainBit) == 0
                         : (rep_[kTag] & ~kInlineSizeBits & 0xff) == kInlinePlainBit;
  }
  // Records that it does; only the reading that checked it may say so. An
  // empty text is never written plain.
  void MarkWrittenPlain() noexcept {
    if (empty()) return;
    rep_[kTag] = IsOutOfLine() ? static_cast<unsigned char>(rep_[kTag] & ~kOutOfLinePlainBit)
                               : static_cast<unsigned char>(rep_[kTag] | kInlinePlainBit);
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

  // Where `s` first stands at or after `pos`; npos when nowhere.
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const Text& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  friend class TextPool;

  // Inline: the bytes from rep_[0], and rep_[kTag] holds kInlineCapacity
  // minus the size (0 to 15), with kInlinePlainBit for a text written plain.
  // Out of line: the pointer in rep_[0..8) and a word at rep_[8..16) below
  // the tag byte rep_[kTag]. On the heap, the word is the size and the tag
  // kHeapTag; in a pool's chunk, the word holds the size in its low 32 bits
  // and the bytes' offset from the chunk's start above them, and the tag is
  // kPooledTag. Either tag loses kOutOfLinePlainBit for a text written plain.
  static constexpr size_t kTag = 15;
  static constexpr unsigned char kHeapTag = 0xff;
  static constexpr unsigned char kPooledTag = 0xfd;
  static constexpr unsigned char kOutOfLinePlainBit = 0x01;
  static constexpr unsigned char kInlineSizeBits = 0x0f;
  static constexpr unsigned char kInlinePlainBit = 0x10;
  static constexpr uint64_t kMaxHeapSize = (uint64_t{1} << 56) - 1;
  static constexpr uint64_t kPooledSizeBits = 0xffffffff;
  static constexpr int kPooledOffsetShift = 32;

  // The start of a pool's chunk: how many texts may still point into it,
  // counting the pool's hold (text_pool.h); the chunk is freed with the
  // last of them. Texts follow it.
  struct Chunk {
    std::atomic<uint64_t> holds;
  };
  // A chunk of `bytes` (the header included) with `holds` counted.
  static Chunk* NewChunk(size_t bytes, uint64_t holds);
  // Takes `n` holds off the chunk, freeing it when none are left.
  static void Release(Chunk* chunk, uint64_t n) noexcept;
  // Makes this empty text one of `n` bytes at `p`, `offset` bytes into its
  // chunk, for which a hold is already counted.
  void SetPooled(const char* p, size_t n, size_t offset) noexcept;

  void Init(std::string_view s);
  void SetInlineSize(size_t n) noexcept {
    rep_[kTag] = static_cast<unsigned char>(kInlineCapacity - n);
  }
  void SetHeap(char* p, size_t n) noexcept;
  void SetOutOfLine(const char* p, uint64_t word, unsigned char tag) noexcept;
  // Frees the heap block or gives up the hold on the chunk.
  void ReleaseOutOfLine() noexcept;
  bool IsOutOfLine() const noexcept { return rep_[kTag] >= kPooledTag - kOutOfLinePlainBit; }
  bool IsPooled() const noexcept { return (rep_[kTag] | kOutOfLinePlainBit) == kPooledTag; }
  const char* InlineData() const noexcept { return reinterpret_cast<const char*>(rep_); }
  char* OutOfLineData() const noexcept {
    char* p;
    std::memcpy(&p, rep_, sizeof p);
    return p;
  }
  // The word at rep_[8..16) lies below the tag byte rep_[15]: the tag is its
  // top byte on a little-endian machine, its bottom byte on a big-endian one.
  static constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  uint64_t OutOfLineWord() const noexcept {
    uint64_t word;
    std::memcpy(&word, rep_ + 8, sizeof word);
    return kLittleEndian ? word & kMaxHeapSize : word >> 8;
  }
  size_t OutOfLineSize() const noexcept {
    const uint64_t word = OutOfLineWord();
    return static_cast<size_t>(IsPooled() ? word & kPooledSizeBits : word);
  }

  alignas(8) unsigned char rep_[16] = {};
};

static_assert(sizeof(Text) == 16);

}  // namespace lorvex
