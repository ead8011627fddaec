// Text: an owned byte string of 16 bytes, the type of an item's texts.
//
// An item holds four texts, most of them short or empty, and a list holds
// up to millions of items: the standard string's 32 bytes per text made the
// records twice as large as their contents. A Text keeps up to 15 bytes
// inline, without allocating, and longer texts on the heap in a block of
// exactly their size (texts are set once and rarely change, so no spare
// capacity is kept).
//
// It is a plain value: a copy owns its own bytes, a move takes them and
// leaves the source empty, and nothing ties a Text to the document it was
// read from. It may hold any bytes, NUL and invalid UTF-8 included; its bytes
// are not terminated by a NUL, so it has no c_str().
//
// Beside its bytes a text carries one bit: that the writer writes it plain
// just as it stands (yaml_write.h), set by the reading that found it so, so
// that writing it back needs no test of its style. A copy keeps it; any
// change of the bytes clears it.
//
// GoogleTest prints it as a quoted string through its string_view
// conversion.
#pragma once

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
    if (IsHeap()) delete[] HeapData();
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
      if (IsHeap()) delete[] HeapData();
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

  const char* data() const noexcept { return IsHeap() ? HeapData() : InlineData(); }
  size_t size() const noexcept {
    return IsHeap() ? HeapSize() : kInlineCapacity - (size_t{rep_[kTag]} & kInlineSizeBits);
  }
  // Only an inline text is empty.
  bool empty() const noexcept { return rep_[kTag] == kInlineCapacity; }

  std::string_view view() const noexcept { return {data(), size()}; }

  // Whether the writer is known to write this text plain as it stands.
  bool written_plain() const noexcept {
    return rep_[kTag] == kHeapPlainTag || (rep_[kTag] & ~kInlineSizeBits & 0xff) == kInlinePlainBit;
  }
  // Records that it does; only the reading that checked it may say so. An
  // empty text is never written plain.
  void MarkWrittenPlain() noexcept {
    if (empty()) return;
    rep_[kTag] =
        IsHeap() ? kHeapPlainTag : static_cast<unsigned char>(rep_[kTag] | kInlinePlainBit);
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
  // Inline: the bytes from rep_[0], and rep_[kTag] holds kInlineCapacity
  // minus the size (0 to 15), with kInlinePlainBit for a text written plain.
  // Heap: the pointer in rep_[0..8), the size in the word at rep_[8..16)
  // below its top byte, and rep_[kTag] is kHeapTag, or kHeapPlainTag for a
  // text written plain.
  static constexpr size_t kTag = 15;
  static constexpr unsigned char kHeapTag = 0xff;
  static constexpr unsigned char kHeapPlainTag = 0xfe;
  static constexpr unsigned char kInlineSizeBits = 0x0f;
  static constexpr unsigned char kInlinePlainBit = 0x10;
  static constexpr uint64_t kMaxHeapSize = (uint64_t{1} << 56) - 1;

  void Init(std::string_view s);
  void SetInlineSize(size_t n) noexcept {
    rep_[kTag] = static_cast<unsigned char>(kInlineCapacity - n);
  }
  void SetHeap(char* p, size_t n) noexcept;
  bool IsHeap() const noexcept { return rep_[kTag] >= kHeapPlainTag; }
  const char* InlineData() const noexcept { return reinterpret_cast<const char*>(rep_); }
  char* HeapData() const noexcept {
    char* p;
    std::memcpy(&p, rep_, sizeof p);
    return p;
  }
  // The word at rep_[8..16) holds the size below the tag byte rep_[15]: its
  // top byte on a little-endian machine, its bottom byte on a big-endian one.
  static constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  size_t HeapSize() const noexcept {
    uint64_t word;
    std::memcpy(&word, rep_ + 8, sizeof word);
    return static_cast<size_t>(kLittleEndian ? word & kMaxHeapSize : word >> 8);
  }

  alignas(8) unsigned char rep_[16] = {};
};

static_assert(sizeof(Text) == 16);

}  // namespace lorvex
