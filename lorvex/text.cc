#include "lorvex/text.h"

#include <new>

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
  // The old bytes are given up only after the new ones are in place, as `s`
  // may lie in them.
  const Text old(std::move(*this));
  if (s.size() <= kInlineCapacity) {
    if (!s.empty()) std::memmove(rep_, s.data(), s.size());
    SetInlineSize(s.size());
  } else {
    Init(s);
  }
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
  const Text old(std::move(*this));
  SetHeap(p, n);
  return *this;
}

void Text::clear() noexcept {
  if (IsOutOfLine()) ReleaseOutOfLine();
  SetInlineSize(0);
}

void Text::SetHeap(char* p, size_t n) noexcept {
  // No allocation comes near 2^56 bytes; the mask keeps the tag byte free.
  SetOutOfLine(p, uint64_t{n} & kMaxHeapSize, kHeapTag);
}

void Text::SetPooled(const char* p, size_t n, size_t offset) noexcept {
  SetOutOfLine(p, (uint64_t{offset} << kPooledOffsetShift) | uint64_t{n}, kPooledTag);
}

void Text::SetOutOfLine(const char* p, uint64_t word, unsigned char tag) noexcept {
  std::memcpy(rep_, &p, sizeof p);
  const uint64_t placed = kLittleEndian ? word : word << 8;
  std::memcpy(rep_ + 8, &placed, sizeof placed);
  rep_[kTag] = tag;
}

void Text::ReleaseOutOfLine() noexcept {
  char* p = OutOfLineData();
  if (!IsPooled()) {
    delete[] p;
    return;
  }
  const size_t offset = static_cast<size_t>(OutOfLineWord() >> kPooledOffsetShift);
  Release(reinterpret_cast<Chunk*>(p - offset), 1);
}

Text::Chunk* Text::NewChunk(size_t bytes, uint64_t holds) {
  void* block = ::operator new(bytes);
  return new (block) Chunk{holds};
}

void Text::Release(Chunk* chunk, uint64_t n) noexcept {
  // The texts of a chunk may end on several threads: the one that takes the
  // last hold sees all the others' ends before it frees the chunk.
  if (chunk->holds.fetch_sub(n, std::memory_order_acq_rel) != n) return;
  chunk->~Chunk();
  ::operator delete(chunk);
}

}  // namespace lorvex
