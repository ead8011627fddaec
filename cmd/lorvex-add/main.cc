#include "cmd/lorvex-add/add.h"
#include "listfile/std_streams.h"

int main(int argc, char** argv) {
  // Before anything opens a file: no file may become a standard stream.
  if (!lorvex::listfile::MakeStandardDescriptorsSafe().ok()) return 2;
  return lorvex::companion::AddMain(argc, argv);
}
