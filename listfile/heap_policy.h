// The process's allocator policy: how the heap is kept and grown for lists
// of many megabytes. Each program's main installs it once, before any
// thread starts; the item model does no process tuning of its own.
//
// The texts and records of a large list are many small allocations that
// the allocator carves from the top of its heap, one fresh 4 KiB page after
// another. Room is made ahead of them by taking pieces from the heap and
// giving them back at once: the heap's top then spans them, advised for
// huge pages, so that the allocations that follow fault in 2 MiB at a time.
// Only advice and tuning: every allocation works as before, whatever the
// kernel grants.
#pragma once

#include <cstddef>

namespace lorvex::listfile {

// Keeps the allocator from handing freed room back to the kernel, and
// serves buffers below 32 MiB from the heap rather than from mappings of
// their own, so that a buffer that grows reuses freed room instead of
// faulting in new pages; from now on ExpectHeapUse makes room. Once per
// process, before any thread starts; later calls change nothing.
void InstallHeapPolicy();

// Counts `bytes` of heap use to come (a list about to be read and decoded);
// once the policy is installed, room is made when the use counted outgrows
// the room by a few huge pages. Many small lists so add up to room as one
// large list does. Safe on any thread: the driver reads on several.
void ExpectHeapUse(size_t bytes);

// The room made so far, in bytes.
size_t ReservedHeapRoom();

// The heap counted per byte of a list's file: its bytes, its items' records
// and texts, and the merge's index of them take about three times the file;
// room that is not used costs no memory, so the count is generous.
inline constexpr size_t kHeapUsePerListByte = 5;

}  // namespace lorvex::listfile
