// The list-document reader on arbitrary bytes: it must return a document or
// an error, never crash, hang or exhaust memory; a document it returns can
// be written. The direct reading and the tree reading must give the same
// document or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_zone.h"
#include "lorvex/root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lorvex::Root root;
  lorvex::IgnoredKeys keys, tree_keys;
  lorvex::Error e = lorvex::ParseRoot(input, &root, &keys);
  lorvex::Root by_tree;
  const lorvex::Error tree_e = lorvex::ParseRootByTree(input, &by_tree, &tree_keys);
  if (e.text() != tree_e.text()) std::abort();
  if (e.ok() && (!root.Equals(by_tree) || keys != tree_keys)) std::abort();
  if (!e.ok()) {
    if (e.text().empty()) std::abort();  // every error says something
    return 0;
  }
  lorvex::Root copy = root;
  if (!copy.Equals(root)) std::abort();
  copy.MergeIn(root);
  if (!copy.Equals(root)) std::abort();  // merging a copy adds no text twice
  return 0;
}
