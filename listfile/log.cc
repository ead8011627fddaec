#include "listfile/log.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "lorvex/error.h"
#include "lorvex/time.h"

namespace lorvex::listfile {

void Log(std::string_view message) {
  const cctz::civil_second cs = Now().Civil();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                static_cast<long long>(cs.year()), cs.month(), cs.day(), cs.hour(), cs.minute(),
                cs.second());
  std::string line = stamp;
  // Messages carry file names and error texts: a line feed or ESC in a name
  // must neither forge a log line nor reach the terminal raw. A line feed at
  // the very end can only be a name's too, so it is escaped like the others
  // and every log line ends with the one line feed added here.
  line.append(EscapeMessage(message));
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;  // nowhere left to report a failing standard error
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace lorvex::listfile
