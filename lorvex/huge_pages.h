// Advice to the kernel that a large buffer be backed by huge pages.
//
// A buffer of many megabytes that is filled once (a list's items, a written
// document) otherwise costs a page fault for every 4 KiB it touches; where
// the kernel grants transparent huge pages on request, one fault serves
// 2 MiB. The advice changes no content and may be refused; it is only given
// for buffers large enough to hold whole huge pages.
#pragma once

#include <cstddef>

namespace lorvex {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes),
// when the buffer is at least a few of them; anything else is left as it is.
void AdviseHugePages(const void* data, size_t bytes);

}  // namespace lorvex
