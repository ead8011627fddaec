// BoxedVector: a vector kept behind one owning pointer, null while empty.
//
// It holds an item's subtasks, which the vast majority of items do not
// have: one pointer in every record instead of the vector's three words.
// It is a plain value like the vector it holds: a copy copies the elements,
// a move takes them and leaves the source empty. Readers see it as a
// `const std::vector<T>&` (an empty one while there is none); vector()
// gives the vector itself for changing, making it when missing.
//
// On x86-64 the pointer is kept in 7 bytes: a user address there lies
// below 2^57 and the box is aligned to 16 bytes, so its address shifted
// right by four fits. The byte left over holds the item's flag beside it,
// and a record of a million-item list is 80 bytes instead of 88. Elsewhere
// it is a whole pointer, and so it is in builds that look for leaks: a leak
// checker finds what is still reachable by the pointers it sees in memory,
// and a document left to the program's exit would read as leaked.
//
// T may be incomplete where a BoxedVector<T> member is declared, as in the
// item that holds its own subtasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LORVEX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define LORVEX_LEAK_CHECKED 1
#endif
#endif

namespace lorvex {

template <typename T>
class BoxedVector {
 public:
  BoxedVector() = default;
  BoxedVector(std::initializer_list<T> items) { Set(std::vector<T>(items)); }
  explicit BoxedVector(std::vector<T> items) { Set(std::move(items)); }
  BoxedVector(const BoxedVector& other) { CopyFrom(other); }
  BoxedVector(BoxedVector&& other) noexcept {
    std::memcpy(bits_, other.bits_, sizeof bits_);
    other.Store(nullptr);
  }
  BoxedVector& operator=(const BoxedVector& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  BoxedVector& operator=(BoxedVector&& other) noexcept {
    if (this != &other) {
      std::vector<T>* taken = other.box();
      other.Store(nullptr);
      Reset(taken);
    }
    return *this;
  }
  ~BoxedVector() { Free(box()); }

  operator const std::vector<T>&() const { return list(); }
  const std::vector<T>& list() const {
    const std::vector<T>* b = box();
    return b != nullptr ? *b : Empty();
  }
  std::vector<T>& vector() {
    if (box() == nullptr) Store(Make(std::vector<T>()));
    return *box();
  }

  bool empty() const {
    const std::vector<T>* b = box();
    return b == nullptr || b->empty();
  }
  size_t size() const {
    const std::vector<T>* b = box();
    return b != nullptr ? b->size() : 0;
  }
  const T& operator[](size_t i) const { return (*box())[i]; }
  T& operator[](size_t i) { return (*box())[i]; }
  typename std::vector<T>::const_iterator begin() const { return list().begin(); }
  typename std::vector<T>::const_iterator end() const { return list().end(); }
  void push_back(T item) { vector().push_back(std::move(item)); }
  // Frees the vector too.
  void clear() { Reset(nullptr); }

 private:
  static constexpr std::align_val_t kBoxAlignment{16};
#if defined(__x86_64__) && !defined(LORVEX_LEAK_CHECKED)
  static constexpr bool kPacked = true;
  static constexpr int kShift = 4;
  static constexpr size_t kBytes = 7;
#else
  static constexpr bool kPacked = false;
  static constexpr int kShift = 0;
  static constexpr size_t kBytes = sizeof(void*);
#endif

  static const std::vector<T>& Empty() {
    static const std::vector<T> kEmpty;
    return kEmpty;
  }
  static std::vector<T>* Make(std::vector<T>&& items) {
    void* block = ::operator new(sizeof(std::vector<T>), kBoxAlignment);
    return new (block) std::vector<T>(std::move(items));
  }
  static void Free(std::vector<T>* b) noexcept {
    if (b == nullptr) return;
    b->~vector();
    ::operator delete(b, kBoxAlignment);
  }

  std::vector<T>* box() const noexcept {
    if constexpr (kPacked) {
      // The low bytes of the word: x86-64 is little-endian.
      uint64_t word = 0;
      std::memcpy(&word, bits_, kBytes);
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is kept shifted.
      return reinterpret_cast<std::vector<T>*>(static_cast<uintptr_t>(word << kShift));
    } else {
      std::vector<T>* b = nullptr;
      std::memcpy(&b, bits_, kBytes);
      return b;
    }
  }
  void Store(std::vector<T>* b) noexcept {
    if constexpr (kPacked) {
      const uint64_t word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b)) >> kShift;
      std::memcpy(bits_, &word, kBytes);
    } else {
      std::memcpy(bits_, &b, kBytes);
    }
  }
  // Takes `b`, freeing the vector held before.
  void Reset(std::vector<T>* b) noexcept {
    std::vector<T>* old = box();
    Store(b);
    Free(old);
  }
  void Set(std::vector<T> items) { Reset(items.empty() ? nullptr : Make(std::move(items))); }
  void CopyFrom(const BoxedVector& other) {
    Reset(other.empty() ? nullptr : Make(std::vector<T>(other.list())));
  }

  unsigned char bits_[kBytes] = {};
};

}  // namespace lorvex
