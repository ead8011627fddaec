// Write, read back, write again: any input that reads as a document is
// written; the written text must read back without error as the document
// that was written (through the scan of the own layout, which must take
// it), and writing that again must give the same bytes.
//
// Writing stamps scheduled and done items that have no timestamp with the
// current time; they get a fixed timestamp before the first write.
//
// Each list written in blocks of a size taken from the input must join to
// the text written whole.
//
// Beside that, the input's first bytes make 64-bit timestamps, anywhere in
// the range and at a zone offset or a day from either end of it: the date
// text of each must read back as that timestamp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_zone.h"
#include "lorvex/own_layout_read.h"
#include "lorvex/root.h"

namespace {

constexpr lorvex::TS kFixed = 1646467623;

void FixStamps(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) {
    if (t.ts == 0) t.ts = kFixed;
  }
}

// What a reading of the written text can give back: no timestamps on todo
// items (their flag is off) nor on subtasks (theirs is never on).
void ClearTS(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) {
    t.ts = 0;
    ClearTS(t.subtasks.vector());
  }
}
void ClearSubtaskTS(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) ClearTS(t.subtasks.vector());
}

int Depth(const std::vector<lorvex::Todo>& list) {
  int depth = 0;
  for (const lorvex::Todo& t : list) depth = std::max(depth, Depth(t.subtasks));
  return depth + 1;
}

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

class JoiningSink final : public lorvex::yaml::Sink {
 public:
  bool Take(std::string_view block) override {
    if (block.empty() || block.back() != '\n') Fail("block of unfinished lines", joined, "");
    joined.append(block);
    return true;
  }
  std::string joined;
};

void CheckBlocks(const lorvex::Root& root, size_t block) {
  for (const std::vector<lorvex::Todo>* list : {&root.todo, &root.scheduled, &root.done}) {
    JoiningSink sink;
    lorvex::yaml::Writer w(sink, block);
    lorvex::MarshalTodoList(*list, w);
    w.Finish();
    const std::string whole = lorvex::WriteTodoList(*list);
    if (sink.joined != whole) Fail("blocks differ from the whole text", whole, sink.joined);
  }
}

void CheckDateText(lorvex::TS ts) {
  if (ts == 0) return;  // stands for the current time
  const std::string text = lorvex::FormatDateText(ts);
  lorvex::TS back = 0;
  lorvex::Error e = lorvex::ParseDateText(text, &back);
  if (!e.ok() || back != ts) {
    Fail("date text does not read back", std::to_string(ts) + " " + text,
         e.ok() ? std::to_string(back) : e.text());
  }
}

void CheckDateTexts(const uint8_t* data, size_t size) {
  if (size < 8) return;
  uint64_t bits = 0;
  std::memcpy(&bits, data, 8);
  const auto ts = static_cast<lorvex::TS>(bits);
  CheckDateText(ts);
  // Two days reach past any zone offset from either end.
  const lorvex::TS near = static_cast<lorvex::TS>(bits % (uint64_t{2} * 86400));
  CheckDateText(std::numeric_limits<lorvex::TS>::min() + near);
  CheckDateText(std::numeric_limits<lorvex::TS>::max() - near);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDateTexts(data, size);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lorvex::Root root;
  if (!lorvex::ParseRoot(input, &root).ok()) return 0;
  FixStamps(root.scheduled);
  FixStamps(root.done);

  const std::string first = root.MarshalYAML();
  CheckBlocks(root, size > 0 ? size_t{data[size - 1]} + 1 : 1);
  lorvex::Root back;
  lorvex::Error e = lorvex::ParseRoot(first, &back);
  if (!e.ok()) Fail("written text does not read back", first, e.text());
  // The written text is the own layout: the scan takes it, unless it is
  // nested deeper than the scan follows.
  lorvex::Root scanned;
  if (!lorvex::ReadOwnLayout(first, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0) &&
      std::max({Depth(root.todo), Depth(root.scheduled), Depth(root.done)}) <=
          lorvex::kMaxEventDepth) {
    Fail("the scan turns the written text away", first, "");
  }

  lorvex::Root expected = root;
  ClearTS(expected.todo);
  ClearSubtaskTS(expected.scheduled);
  ClearSubtaskTS(expected.done);
  if (!back.Equals(expected)) Fail("read back differs", first, back.MarshalYAML());

  const std::string second = back.MarshalYAML();
  if (second != first) Fail("second writing differs", first, second);
  return 0;
}
