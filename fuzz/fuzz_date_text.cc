// The date-text parser and the "ts" reader. The first byte picks the entry:
// even, ParseDateText on the rest (a timestamp it gives, written as a date
// text and read again, must come back the same); odd, the rest is read as
// YAML and its document handed to UnmarshalTS.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lorvex/ts.h"
#include "lorvex/yaml_read.h"
// New York: its abbreviations EST and EDT tell apart the repeated hour.
#define LORVEX_FUZZ_DEFAULT_TZ "America/New_York"
#include "fuzz/fuzz_zone.h"

namespace {

constexpr lorvex::TS kFirst = -62167219200 + 86400;
constexpr lorvex::TS kLast = 253402300799 - 86400;

void CheckRoundTrip(lorvex::TS ts) {
  if (ts == 0 || ts < kFirst || ts > kLast) return;
  const std::string text = lorvex::FormatDateText(ts);
  lorvex::TS back = 0;
  lorvex::Error e = lorvex::ParseDateText(text, &back);
  if (!e.ok() || back != ts) {
    std::fprintf(stderr, "%lld -> \"%s\" -> %lld (%s)\n", static_cast<long long>(ts), text.c_str(),
                 static_cast<long long>(back), e.text().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  lorvex::TS ts = 0;
  if ((data[0] & 1) == 0) {
    lorvex::Error e = lorvex::ParseDateText(input, &ts);
    if (!e.ok()) {
      if (e.text().empty()) std::abort();
      return 0;
    }
    CheckRoundTrip(ts);
    return 0;
  }
  lorvex::yaml::Node node;
  bool empty = false;
  if (!lorvex::yaml::Parse(input, &node, &empty).ok()) return 0;
  if (lorvex::UnmarshalTS(node, &ts).ok()) CheckRoundTrip(ts);
  return 0;
}
