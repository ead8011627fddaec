// BoxedVector: a vector kept behind one owning pointer, null while empty.
//
// It holds an item's subtasks, which the vast majority of items do not
// have: one pointer in every record instead of the vector's three words.
// It is a plain value like the vector it holds: a copy copies the elements,
// a move takes them and leaves the source empty. Readers see it as a
// `const std::vector<T>&` (an empty one while there is none); vector()
// gives the vector itself for changing, making it when missing.
//
// T may be incomplete where a BoxedVector<T> member is declared, as in the
// item that holds its own subtasks.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace lorvex {

template <typename T>
class BoxedVector {
 public:
  BoxedVector() = default;
  BoxedVector(std::initializer_list<T> items) { Set(std::vector<T>(items)); }
  explicit BoxedVector(std::vector<T> items) { Set(std::move(items)); }
  BoxedVector(const BoxedVector& other) { CopyFrom(other); }
  BoxedVector(BoxedVector&&) noexcept = default;
  BoxedVector& operator=(const BoxedVector& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  BoxedVector& operator=(BoxedVector&&) noexcept = default;
  ~BoxedVector() = default;

  operator const std::vector<T>&() const { return list(); }
  const std::vector<T>& list() const { return box_ != nullptr ? *box_ : Empty(); }
  std::vector<T>& vector() {
    if (box_ == nullptr) box_ = std::make_unique<std::vector<T>>();
    return *box_;
  }

  bool empty() const { return box_ == nullptr || box_->empty(); }
  size_t size() const { return box_ != nullptr ? box_->size() : 0; }
  const T& operator[](size_t i) const { return (*box_)[i]; }
  T& operator[](size_t i) { return (*box_)[i]; }
  typename std::vector<T>::const_iterator begin() const { return list().begin(); }
  typename std::vector<T>::const_iterator end() const { return list().end(); }
  void push_back(T item) { vector().push_back(std::move(item)); }
  // Frees the vector too.
  void clear() { box_.reset(); }

 private:
  static const std::vector<T>& Empty() {
    static const std::vector<T> kEmpty;
    return kEmpty;
  }
  void Set(std::vector<T> items) {
    if (items.empty()) {
      box_.reset();
    } else {
      box_ = std::make_unique<std::vector<T>>(std::move(items));
    }
  }
  void CopyFrom(const BoxedVector& other) {
    if (other.empty()) {
      box_.reset();
    } else {
      box_ = std::make_unique<std::vector<T>>(*other.box_);
    }
  }

  std::unique_ptr<std::vector<T>> box_;
};

}  // namespace lorvex
