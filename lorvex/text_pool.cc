#include "lorvex/text_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lorvex {
namespace {

// The pool's hold on the chunk it fills. Rather than one count for each
// text as it is made, the chunk starts with this many holds, and the pool
// gives back all that it did not hand to texts when it moves on: the
// texts' own ends are all that touch the count while it fills.
constexpr uint64_t kPoolHold = uint64_t{1} << 62;

constexpr size_t kSmallestChunk = 1024;

}  // namespace

TextPool::TextPool(size_t expected_bytes) noexcept
    : next_chunk_(std::clamp(expected_bytes + sizeof(Text::Chunk), kSmallestChunk, kLargestChunk)) {
}

TextPool::~TextPool() { Retire(); }

void TextPool::Set(std::string_view s, Text* out) {
  const size_t n = s.size();
  if (n <= Text::kInlineCapacity || n > kLargestPooled) {
    out->assign(s);
    return;
  }
  if (static_cast<size_t>(end_ - next_) < n) Start(n);
  out->clear();
  std::memcpy(next_, s.data(), n);
  out->SetPooled(next_, n, static_cast<size_t>(next_ - reinterpret_cast<char*>(chunk_)));
  next_ += n;
  ++made_;
}

void TextPool::Retire() noexcept {
  if (chunk_ == nullptr) return;
  Text::Release(chunk_, kPoolHold - made_);
  chunk_ = nullptr;
  next_ = end_ = nullptr;
  made_ = 0;
}

void TextPool::Start(size_t n) {
  Retire();
  const size_t bytes = std::max(next_chunk_, sizeof(Text::Chunk) + n);
  chunk_ = Text::NewChunk(bytes, kPoolHold);
  next_ = reinterpret_cast<char*>(chunk_) + sizeof(Text::Chunk);
  end_ = reinterpret_cast<char*>(chunk_) + bytes;
  next_chunk_ = std::min(2 * next_chunk_, kLargestChunk);
}

}  // namespace lorvex
