// Inside of the platform stand-in: the bounded record of what a stand-in was
// asked to do, kept for the tests. A stand-in runs for as long as the process
// does (thousands of restarts in one process), so every such record keeps
// only its last Max entries.
#pragma once
#include <cstddef>
#include <deque>
#include <vector>

namespace sim::detail {

template <typename T, size_t Max>
class History {
 public:
  void push(T v) {
    if (items_.size() >= Max) items_.pop_front();
    items_.push_back(std::move(v));
  }
  void clear() { items_.clear(); }
  std::vector<T> all() const { return {items_.begin(), items_.end()}; }
  typename std::deque<T>::const_iterator begin() const { return items_.begin(); }
  typename std::deque<T>::const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }

 private:
  std::deque<T> items_;
};

}  // namespace sim::detail
