// The tool's log lines on standard error.
#pragma once

#include <string_view>

namespace lorvex::cli {

// Writes "YYYY/MM/DD HH:MM:SS " in local time, the message, and a line feed
// unless the message ends with one.
void Log(std::string_view message);

}  // namespace lorvex::cli
