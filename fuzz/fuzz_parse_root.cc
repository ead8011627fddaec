// The list-document reader on arbitrary bytes: it must return a document or
// an error, never crash, hang or exhaust memory; a document it returns can
// be written. The direct reading and the tree reading must give the same
// document or the same error (ParseRoot tries the scan of the own layout
// first), and so must the reading that gives its bytes back as it goes,
// unless it asks for them again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_zone.h"
#include "lorvex/own_layout_read.h"
#include "lorvex/root.h"

namespace {

// Whether the released reading in blocks of `block` bytes agrees with the
// kept one of the same blocks, and, when given, with `want`, `want_keys`
// and `want_e`.
bool ReleasedAgrees(std::string_view input, size_t block, const lorvex::Root* want,
                    const lorvex::IgnoredKeys* want_keys, const lorvex::Error* want_e) {
  const lorvex::ByteRelease scribble{[](char* p, size_t n) { std::memset(p, 0, n); }, 1, 1, block};
  std::string copy(input);
  lorvex::ReleasableBytes kept_bytes{copy.data(), copy.size(), {nullptr, 1, 1, block}};
  lorvex::Root kept;
  lorvex::IgnoredKeys kept_keys;
  const bool decoded = lorvex::DecodeListDocumentEvents(
      &kept_bytes, {&kept.todo, &kept.scheduled, &kept.done}, 0, &kept_keys);
  lorvex::Root root;
  lorvex::IgnoredKeys keys;
  bool needs_bytes = false;
  const lorvex::Error e =
      lorvex::ParseRootReleasing(std::string(input), scribble, 0, &root, &keys, &needs_bytes);
  // The scan of the own layout goes first and gives bytes back too: once it
  // has, a document it turns away needs them again.
  std::string scan_copy(input);
  lorvex::ReleasableBytes scan_bytes{scan_copy.data(), scan_copy.size(), scribble};
  lorvex::Root scanned;
  const bool taken =
      lorvex::ReadOwnLayout(&scan_bytes, {&scanned.todo, &scanned.scheduled, &scanned.done}, 0);
  if (needs_bytes != (!taken && (scan_bytes.released || !decoded) && !input.empty())) {
    return false;
  }
  if (needs_bytes) return e.ok() && root.Equals(lorvex::Root()) && keys.empty();
  if (taken && (!e.ok() || !root.Equals(scanned) || !keys.empty())) return false;
  if (decoded && (!e.ok() || !root.Equals(kept) || keys != kept_keys)) return false;
  if (want_e == nullptr) return true;
  return e.text() == want_e->text() && (!e.ok() || (root.Equals(*want) && keys == *want_keys));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lorvex::Root root;
  lorvex::IgnoredKeys keys, tree_keys;
  lorvex::Error e = lorvex::ParseRoot(input, &root, &keys);
  lorvex::Root by_tree;
  const lorvex::Error tree_e = lorvex::ParseRootByTree(input, &by_tree, &tree_keys);
  if (e.text() != tree_e.text()) std::abort();
  if (e.ok() && (!root.Equals(by_tree) || keys != tree_keys)) std::abort();
  // The reading that gives its bytes back as it goes (here leaving zeros,
  // which libyaml refuses): with the blocks the parser asks for, today's
  // answer unless it asks for the bytes again; with blocks of a few bytes,
  // which put the releases everywhere in small inputs, the answer of the
  // same blocks kept.
  const size_t small = 1 + size % 13;
  if (!ReleasedAgrees(input, 0, &root, &keys, &e) ||
      !ReleasedAgrees(input, small, nullptr, nullptr, nullptr)) {
    std::abort();
  }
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
