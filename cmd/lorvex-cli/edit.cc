#include "cmd/lorvex-cli/edit.h"

namespace lorvex::cli {

Error edit(bool, const std::vector<std::string>&) {
  return Error::New("editing with -e is not available yet");
}

}  // namespace lorvex::cli
