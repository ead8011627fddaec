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

// Makes room in the allocator's heap for about `bytes` more of small
// allocations, advised for huge pages, when that is at least a few huge
// pages; smaller requests change nothing.
//
// The texts and records of a large list are many small allocations that
// the allocator carves from the top of its heap, one fresh 4 KiB page after
// another. The room is made by taking pieces from the heap and giving them
// back at once: the heap's top then spans them, advised, so that the
// allocations that follow fault in 2 MiB at a time. The first call also
// keeps the allocator from handing that room back to the kernel when it is
// freed, and serves buffers below 32 MiB from the heap rather than from
// mappings of their own, so that a buffer that grows reuses freed room
// instead of faulting in new pages. Only advice and tuning: every
// allocation works as before, whatever the kernel grants.
void ReserveHeapRoom(size_t bytes);

// The room ReserveHeapRoom has made so far, in bytes.
size_t ReservedHeapRoom();

// Counts `bytes` of heap use to come (a list about to be read and decoded);
// room is made once the use counted outgrows the room by a few huge pages.
// Many small lists so add up to room as one large list does. The count is
// the process's own, kept by the one thread that reads lists.
void ExpectHeapUse(size_t bytes);

// The heap counted per byte of a list's file: its bytes, its items' records
// and texts, and the merge's index of them take about three times the file;
// room that is not used costs no memory, so the count is generous.
inline constexpr size_t kHeapUsePerListByte = 5;

}  // namespace lorvex
