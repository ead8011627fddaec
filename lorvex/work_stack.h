// The stack of every thread that walks item trees.
//
// Item trees as deep as the reader accepts are walked by recursion
// (decoding, comparing, searching, writing, moving, copying and destroying
// items), which at the deepest takes a few megabytes, more than the main
// thread may be given (ulimit -s): the run's work and every thread that
// writes a document's text get a stack of this size. Only the pages in use
// take memory.
#pragma once

#include <cstddef>

namespace lorvex {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kWorkStackBytes = size_t{1} << 30;  // instrumented frames are far larger
#else
inline constexpr size_t kWorkStackBytes = size_t{64} << 20;
#endif

}  // namespace lorvex
