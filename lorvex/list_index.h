// An index of the texts of an item list, for merging: which texts the list
// holds, found in constant time.
//
// A flat open-addressing table of positions into the list, keyed by the hash
// of each item's text: no node per item, so building and dropping it is
// cheap, and a slot takes eight bytes. The table has twice as many slots as
// items, not rounded up to a power of two: a hash picks its slot by scaling
// (hash * slots / 2^32), so a list of a million items costs 16 MB, not up
// to 32. Two texts with the same hash are told
// apart by comparing the texts themselves, so the hash decides only the
// speed, never the result; it is a template parameter so that tests can make
// every text collide.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "lorvex/todo.h"

namespace lorvex {

struct TextHash {
  uint64_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

template <typename Hash = TextHash>
class ListIndex {
 public:
  // Indexes every item of *list, repeated texts included.
  explicit ListIndex(std::vector<Todo>* list) : list_(list) {
    Reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) Place(HashOf((*list)[i].todo), i);
  }

  std::vector<Todo>& list() { return *list_; }
  const std::vector<Todo>& list() const { return *list_; }

  // The key of `text` in the index; computed once per candidate.
  uint32_t HashOf(std::string_view text) const {
    const uint64_t h = hash_(text);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  // Starts loading the part of the table where `hash` is looked up, for a
  // lookup a little later: the table is far larger than the caches, so each
  // lookup would otherwise wait for memory.
  void Prefetch(uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(hash)]);
  }

  // True when an item with `text` is indexed.
  bool Contains(std::string_view text, uint32_t hash) const {
    if (slots_.empty()) return false;
    for (size_t i = Home(hash); slots_[i].pos != kEmpty; i = After(i)) {
      if (slots_[i].hash == hash && (*list_)[slots_[i].pos].todo == text) return true;
    }
    return false;
  }

  // The position of the first indexed item with `text`; the list's size
  // when there is none.
  size_t Find(std::string_view text, uint32_t hash) const {
    if (slots_.empty()) return list_->size();
    for (size_t i = Home(hash); slots_[i].pos != kEmpty; i = After(i)) {
      if (slots_[i].hash == hash && (*list_)[slots_[i].pos].todo == text) return slots_[i].pos;
    }
    return list_->size();
  }

  // Indexes the item at `pos`, whose text hashes to `hash`.
  void Add(size_t pos, uint32_t hash) {
    Reserve(1);
    Place(hash, pos);
  }

  // Indexes the item at `pos`, whose text hashes to `hash`, unless an item
  // with its text is indexed already; true when it was added. One probe
  // sequence serves both.
  bool AddIfAbsent(size_t pos, uint32_t hash) {
    Reserve(1);
    const std::string_view text = (*list_)[pos].todo;
    size_t i = Home(hash);
    for (; slots_[i].pos != kEmpty; i = After(i)) {
      if (slots_[i].hash == hash && (*list_)[slots_[i].pos].todo == text) return false;
    }
    slots_[i] = Slot{hash, static_cast<uint32_t>(pos)};
    ++used_;
    return true;
  }

  // Makes room for `n` more items without growing the table on the way.
  void Reserve(size_t n) {
    const size_t needed = (used_ + n) * 2;
    if (needed <= slots_.size()) return;
    // Growth one item at a time doubles, so that it stays linear.
    Rehash(std::max({needed, 2 * slots_.size(), size_t{16}}));
  }

 private:
  // Hashes and positions are 32 bits: a list of 2^32 items would take
  // hundreds of gigabytes before the first of them is indexed, and the
  // hash kept in the slot spares most comparisons of texts.
  struct Slot {
    uint32_t hash;
    uint32_t pos;  // kEmpty when free
  };
  static constexpr uint32_t kEmpty = ~uint32_t{0};

  // The slot where the probe for `hash` begins: the hash scaled to the
  // table, so every size works and the high bits decide.
  size_t Home(uint32_t hash) const {
    return static_cast<size_t>((uint64_t{hash} * slots_.size()) >> 32);
  }
  size_t After(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void Rehash(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{0, kEmpty});
    used_ = 0;
    for (const Slot& s : old) {
      if (s.pos != kEmpty) Place(s.hash, s.pos);
    }
  }

  void Place(uint32_t hash, size_t pos) {
    size_t i = Home(hash);
    while (slots_[i].pos != kEmpty) i = After(i);
    slots_[i] = Slot{hash, static_cast<uint32_t>(pos)};
    ++used_;
  }

  std::vector<Todo>* list_;
  std::vector<Slot> slots_;  // at most half full
  size_t used_ = 0;
  [[no_unique_address]] Hash hash_;
};

}  // namespace lorvex
