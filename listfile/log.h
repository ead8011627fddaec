// The tool's log lines on standard error.
#pragma once

#include <string_view>

namespace lorvex::listfile {

// Writes "YYYY/MM/DD HH:MM:SS " in local time, the message and a line feed.
// Control characters in the message are shown escaped (EscapeMessage), a
// line feed at its end included; the indented lines of a multi-line error
// text stay lines of their own.
void Log(std::string_view message);

}  // namespace lorvex::listfile
