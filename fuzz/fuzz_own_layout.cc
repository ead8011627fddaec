// The scan of the tool's own layout against the tree reading. On the input
// and on mutations of the input's written form (a byte taken out, or one of
// the layout's own characters put in, at a place and of a kind taken from
// the input): wherever the scan takes a document, the tree reading takes it
// too, with the same document and no keys that name no field; and the scan
// takes every written form that is not nested deeper than it follows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_zone.h"
#include "lorvex/own_layout_read.h"
#include "lorvex/root.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s\n--- input\n%.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

// Whether the scan takes `bytes`; aborts when the tree reading disagrees.
bool CheckScan(std::string_view bytes) {
  lorvex::Root scanned;
  if (!lorvex::ReadOwnLayout(bytes, {&scanned.todo, &scanned.scheduled, &scanned.done},
                             lorvex::CountItemLines(bytes))) {
    return false;
  }
  lorvex::Root tree;
  lorvex::IgnoredKeys keys;
  const lorvex::Error e = lorvex::ParseRootByTree(bytes, &tree, &keys);
  if (!e.ok()) Fail("the scan takes what the tree reading refuses", bytes);
  if (!keys.empty()) Fail("the scan takes keys that name no field", bytes);
  if (lorvex::MarshalAlt(scanned) != lorvex::MarshalAlt(tree) || !scanned.Equals(tree)) {
    Fail("the scan and the tree reading differ", bytes);
  }
  return true;
}

int Depth(const std::vector<lorvex::Todo>& list) {
  int depth = 0;
  for (const lorvex::Todo& t : list) depth = std::max(depth, Depth(t.subtasks));
  return depth + 1;
}

void Stamp(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) {
    if (t.ts == 0) t.ts = 1646467623;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckScan(input);
  lorvex::Root root;
  if (!lorvex::ParseRootByTree(input, &root).ok()) return 0;
  Stamp(root.scheduled);
  Stamp(root.done);
  const std::string written = root.MarshalYAML();
  const int depth = std::max({Depth(root.todo), Depth(root.scheduled), Depth(root.done)});
  if (!CheckScan(written) && depth <= lorvex::kMaxEventDepth) {
    Fail("the scan turns away a written document", written);
  }
  if (size < 2 || written.empty()) return 0;
  static constexpr char kPut[] = {' ', '\n', '#', '-', ':', '\'', '"', '|', '2', '\\', '!', 'x'};
  for (size_t i = 0; i + 1 < std::min<size_t>(size, 9); i += 2) {
    const size_t at = (size_t{data[i]} << 8 | data[i + 1]) % written.size();
    std::string mutated = written;
    const size_t kind = data[i] % (std::size(kPut) + 1);
    if (kind == std::size(kPut)) {
      mutated.erase(at, 1);
    } else {
      mutated.insert(at, 1, kPut[kind]);
    }
    CheckScan(mutated);
  }
  return 0;
}
