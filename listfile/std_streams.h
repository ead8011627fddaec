// The standard streams as the program finds them: possibly closed, possibly
// left non-blocking by another program (a shell, a terminal multiplexer).
#pragma once

#include <string>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex::listfile {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens later (a list, its lock) can become standard input,
// output or error, where a log line or the display would be written into
// it. Every program calls it first thing in main, before any other open.
Error MakeStandardDescriptorsSafe();

// Writes all of `text` to standard error, waiting while a non-blocking
// standard error is full rather than dropping any of it; a standard error
// that fails otherwise leaves nowhere to report, and the rest is dropped.
void WriteToStandardError(std::string_view text);

// Waits until `fd` is ready for reading (`for_write` false) or writing, for
// a descriptor left non-blocking that said EAGAIN. Ok when ready; an error
// naming `path` when the wait itself fails.
Error WaitReady(int fd, bool for_write, const std::string& path);

}  // namespace lorvex::listfile
