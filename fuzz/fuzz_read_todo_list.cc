// The item-list reader (the editing copies) on arbitrary bytes; a list it
// returns is written and must read back as the same items. The direct
// reading and the tree reading must give the same items or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_zone.h"
#include "lorvex/todo.h"

namespace {

// Items read from a list carry no write flag, so no "ts" is written and the
// timestamps do not come back: compare without them.
void ClearTS(std::vector<lorvex::Todo>& list) {
  for (lorvex::Todo& t : list) {
    t.ts = 0;
    ClearTS(t.subtasks.vector());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<lorvex::Todo> list;
  lorvex::IgnoredKeys keys, tree_keys;
  lorvex::Error e = lorvex::ReadTodoList(input, &list, &keys);
  std::vector<lorvex::Todo> by_tree;
  const lorvex::Error tree_e = lorvex::ReadTodoListByTree(input, &by_tree, &tree_keys);
  if (e.text() != tree_e.text()) std::abort();
  if (e.ok() && (!lorvex::equalTodoSlices(list, by_tree) || keys != tree_keys)) std::abort();
  if (!e.ok()) {
    if (e.text().empty()) std::abort();
    return 0;
  }
  const std::string written = lorvex::WriteTodoList(list);
  std::vector<lorvex::Todo> back;
  if (!lorvex::ReadTodoList(written, &back).ok()) std::abort();
  ClearTS(list);
  if (!lorvex::equalTodoSlices(list, back)) std::abort();
  if (lorvex::WriteTodoList(back) != written) std::abort();
  return 0;
}
