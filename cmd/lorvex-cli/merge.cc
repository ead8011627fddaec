#include "cmd/lorvex-cli/merge.h"

namespace lorvex::cli {

Error merge(bool, const std::string&, const std::string&) {
  return Error::New("merging with -g is not available yet");
}

}  // namespace lorvex::cli
