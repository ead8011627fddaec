#include "lorvex/text.h"

namespace lorvex {

void Text::Init(std::string_view s) {
  if (s.size() <= kInlineCapacity) {
    if (!s.empty()) std::memcpy(rep_, s.data(), s.size());
    SetInlineSize(s.size());
    return;
  }
  char* p = new char[s.size()];
  std::memcpy(p, s.data(), s.size());
  SetHeap(p, s.size());
}

Text& Text::assign(std::string_view s) {
  // The old bytes are freed only after the new ones are in place, as `s`
  // may lie in them.
  char* old = IsHeap() ? HeapData() : nullptr;
  if (s.size() <= kInlineCapacity) {
    if (!s.empty()) std::memmove(rep_, s.data(), s.size());
    SetInlineSize(s.size());
  } else {
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    SetHeap(p, s.size());
  }
  delete[] old;
  return *this;
}

Text& Text::operator+=(std::string_view s) {
  const size_t old_size = size();
  const size_t n = old_size + s.size();
  if (n <= kInlineCapacity) {
    // Short enough, so this text is inline too.
    if (!s.empty()) std::memmove(rep_ + old_size, s.data(), s.size());
    SetInlineSize(n);
    return *this;
  }
  char* p = new char[n];
  std::memcpy(p, data(), old_size);
  std::memcpy(p + old_size, s.data(), s.size());
  char* old = IsHeap() ? HeapData() : nullptr;
  SetHeap(p, n);
  delete[] old;
  return *this;
}

void Text::clear() noexcept {
  if (IsHeap()) delete[] HeapData();
  SetInlineSize(0);
}

void Text::SetHeap(char* p, size_t n) noexcept {
  std::memcpy(rep_, &p, sizeof p);
  // No allocation comes near 2^56 bytes; the mask keeps the tag byte free.
  const uint64_t size = uint64_t{n} & kMaxHeapSize;
  const uint64_t word = kLittleEndian ? size : size << 8;
  std::memcpy(rep_ + 8, &word, sizeof word);
  rep_[kTag] = kHeapTag;
}

}  // namespace lorvex
