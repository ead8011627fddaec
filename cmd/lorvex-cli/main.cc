#include "cmd/lorvex-cli/cli.h"
#include "listfile/std_streams.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a list must never become descriptor 2.
  if (!lorvex::listfile::MakeStandardDescriptorsSafe().ok()) return 2;
  return lorvex::cli::Main(argc, argv);
}
