// Write, read back, write again: any input that reads as a document is
// written; the written text must read back without error as the document
// that was written, and writing that again must give the same bytes.
//
// Writing stamps scheduled and done items that have no timestamp with the
// current time, and a timestamp outside the years 0000 to 9999 has no date
// text that reads back; both get a fixed timestamp before the first write.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_zone.h"
#include "lorvex/root.h"

namespace {

constexpr lorvex::TS kFixed = 1646467623;
// A day inside either end of the years 0000 to 9999, whatever the zone.
constexpr lorvex::TS kFirst = -62167219200 + 86400;
constexpr lorvex::TS kLast = 253402300799 - 86400;

void FixStamps(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) {
    if (t.ts == 0 || t.ts < kFirst || t.ts > kLast) t.ts = kFixed;
  }
}

// What a reading of the written text can give back: no timestamps on todo
// items (their flag is off) nor on subtasks (theirs is never on).
void ClearTS(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) {
    t.ts = 0;
    ClearTS(t.subtasks);
  }
}
void ClearSubtaskTS(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) ClearTS(t.subtasks);
}

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lorvex::Root root;
  if (!lorvex::ParseRoot(input, &root).ok()) return 0;
  FixStamps(root.scheduled);
  FixStamps(root.done);

  const std::string first = root.MarshalYAML();
  lorvex::Root back;
  lorvex::Error e = lorvex::ParseRoot(first, &back);
  if (!e.ok()) Fail("written text does not read back", first, e.text());

  lorvex::Root expected = root;
  ClearTS(expected.todo);
  ClearSubtaskTS(expected.scheduled);
  ClearSubtaskTS(expected.done);
  if (!back.Equals(expected)) Fail("read back differs", first, back.MarshalYAML());

  const std::string second = back.MarshalYAML();
  if (second != first) Fail("second writing differs", first, second);
  return 0;
}
