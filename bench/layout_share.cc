// lorvex_layout_share [--written] FILE...: whether the scan of the tool's
// own layout takes each file ("taken" or "turned away", one line per file),
// or with --written the text lorvex writes for the file's document (files
// that do not read are left out). The share of files the fast reading
// serves, for bench/layout_share.py.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lorvex/item_events.h"
#include "lorvex/own_layout_read.h"
#include "lorvex/root.h"

namespace {

bool Taken(const std::string& bytes) {
  lorvex::Root root;
  return lorvex::ReadOwnLayout(bytes, {&root.todo, &root.scheduled, &root.done},
                               lorvex::CountItemLines(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  bool written = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--written") == 0) {
    written = true;
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    if (written) {
      lorvex::Root root;
      if (!lorvex::ParseRoot(bytes, &root).ok()) continue;
      bytes = root.MarshalYAML();
    }
    std::printf("%s %s\n", Taken(bytes) ? "taken" : "turned-away", argv[i]);
  }
  return 0;
}
