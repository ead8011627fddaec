#include "listfile/log.h"

#include <cstdio>
#include <string>

#include "listfile/std_streams.h"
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
  WriteToStandardError(line);
}

}  // namespace lorvex::listfile
