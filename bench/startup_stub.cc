// The start-up floor of lorvex: a C++ program that loads the same shared
// libraries (libyaml, cctz, utf8proc, libstdc++) and exits.
//
//   lorvex_startup_stub
//
// Prints nothing and exits with status 0. Each library is referenced from a
// branch that never runs, so the linker keeps it whatever its --as-needed
// default, and nothing of it is called. `lorvex -h` against this program is
// what the tool adds to the libraries' own cost of loading.

#include <cctz/time_zone.h>
#include <utf8proc.h>
#include <yaml.h>

#include <cstdio>
#include <string>

int main(int argc, char**) {
  if (argc < 0) {
    std::printf("%s %s %s\n", yaml_get_version_string(), utf8proc_version(),
                cctz::utc_time_zone().name().c_str());
  }
  return 0;
}
