// The three-way merge of any three documents: the input is split at its
// first two lines "---" into base, ours and theirs, each read as a list
// document (an input part that does not read ends the run).
//
// Checked for every input:
//   - both sides alike merge to that side, item for item and in its order,
//     without conflicts;
//   - a side that left base as it was gives the other side's items, without
//     conflicts;
//   - the merged document writes and reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/merge3.h"
#include "lorvex/root.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// The item texts of a document, each list sorted, for a comparison that
// ignores the order.
std::vector<std::string> SortedPrinted(const lorvex::Root& r) {
  std::vector<std::string> out;
  for (const auto* list : {&r.todo, &r.scheduled, &r.done}) {
    std::vector<std::string> one;
    for (const lorvex::Todo& t : *list) one.push_back(lorvex::PrintedForm(t));
    std::sort(one.begin(), one.end());
    out.insert(out.end(), one.begin(), one.end());
    out.emplace_back("|");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  std::string_view rest = input;
  for (int i = 0; i < 2; ++i) {
    const size_t cut = rest.find("\n---\n");
    if (cut == std::string_view::npos) return 0;
    parts[i] = rest.substr(0, cut + 1);
    rest.remove_prefix(cut + 5);
  }
  parts[2] = rest;
  lorvex::Root base, ours, theirs;
  if (!lorvex::ParseRoot(parts[0], &base).ok() || !lorvex::ParseRoot(parts[1], &ours).ok() ||
      !lorvex::ParseRoot(parts[2], &theirs).ok()) {
    return 0;
  }

  lorvex::Merge3Result same = lorvex::Merge3(base, ours, ours);
  if (!same.merged.Equals(ours) || !same.conflicts.empty()) {
    Fail("both sides alike did not merge to that side", lorvex::MarshalAlt(same.merged),
         lorvex::MarshalAlt(ours));
  }
  lorvex::Merge3Result one = lorvex::Merge3(base, base, theirs);
  if (!one.conflicts.empty() || SortedPrinted(one.merged) != SortedPrinted(theirs)) {
    Fail("an unchanged side did not give the other side's items", lorvex::MarshalAlt(one.merged),
         lorvex::MarshalAlt(theirs));
  }
  lorvex::Merge3Result r = lorvex::Merge3(base, ours, theirs);
  const std::string written = r.merged.MarshalYAML();
  lorvex::Root back;
  if (!lorvex::ParseRoot(written, &back).ok()) Fail("the merge does not read back", written, "");
  return 0;
}
