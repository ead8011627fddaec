// TextPool: where one reading makes the longer texts of its items.
//
// A list of a million items has about two million texts too long to keep
// inline, and a heap block for each costs its header and rounding besides
// its bytes, a third again as much. A pool packs them into chunks instead,
// each growing up to a megabyte, and a text in a chunk is as plain a value
// as any other (text.h): it can be moved into another document, copied and
// destroyed on any thread, and outlive the pool. A chunk is freed when the
// pool has moved past it and the last text in it ends: a text that outlives
// the rest of its document keeps its chunk, at most a megabyte, and nothing
// else.
//
// A pool is made and used on one thread; the texts it made may go anywhere.
#pragma once

#include <cstddef>
#include <string_view>

#include "lorvex/text.h"

namespace lorvex {

class TextPool {
 public:
  // `expected_bytes`, about how many bytes the texts will take (the size of
  // the document read), sizes the first chunk, so that a small document
  // does not hold a megabyte.
  explicit TextPool(size_t expected_bytes = 0) noexcept;
  ~TextPool();
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Sets `*out` to `s`, which may lie in its own bytes: inline when short, in a chunk when of a
  // size that pays, on the heap when larger than a chunk's share.
  void Set(std::string_view s, Text* out);

  // The longest text made in a chunk; longer ones get a heap block of
  // their own, where their header is a small part.
  static constexpr size_t kLargestPooled = 4096;
  // The largest chunk; chunks double from the first up to it.
  static constexpr size_t kLargestChunk = size_t{1} << 20;

 private:
  // Gives up the pool's hold on the current chunk, if any.
  void Retire() noexcept;
  // Starts a chunk with room for at least `n` more bytes.
  void Start(size_t n);

  Text::Chunk* chunk_ = nullptr;
  char* next_ = nullptr;  // the first free byte of the chunk
  char* end_ = nullptr;
  size_t made_ = 0;  // the texts made in the chunk
  size_t next_chunk_;
};

}  // namespace lorvex
