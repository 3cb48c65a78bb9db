// A small ordered table from sample index to value, kept as one sorted
// vector: the event tables hold a few dozen entries, which a contiguous array
// serves faster and with fewer allocations than a node-based map.
//
// The interface is the part of std::map the analysis uses, with the same
// meaning: entries in ascending key order, operator[] inserts a
// value-initialised entry for a new key, at() throws std::out_of_range for an
// absent key. Unlike a map, inserting or erasing moves later entries, so no
// iterator survives a change of the table.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sift {

template <class Key, class Value>
class SortedTable {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using const_reverse_iterator = typename std::vector<value_type>::const_reverse_iterator;

  SortedTable() = default;
  // As a map built from the list: the first entry of a repeated key wins.
  SortedTable(std::initializer_list<value_type> entries) {
    for (const value_type& e : entries) {
      if (!contains(e.first)) (*this)[e.first] = e.second;
    }
  }

  Value& operator[](const Key& key) {
    const auto it = lowerBound(key);
    if (it != entries_.end() && it->first == key) return it->second;
    return entries_.insert(it, value_type{key, Value{}})->second;
  }

  [[nodiscard]] const Value& at(const Key& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("no table entry at this index");
    return it->second;
  }

  [[nodiscard]] iterator find(const Key& key) {
    const auto it = lowerBound(key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
  }
  [[nodiscard]] const_iterator find(const Key& key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, keyBelow);
    return it != entries_.end() && it->first == key ? it : entries_.end();
  }
  [[nodiscard]] bool contains(const Key& key) const { return find(key) != end(); }
  [[nodiscard]] std::size_t count(const Key& key) const { return contains(key) ? 1 : 0; }

  iterator erase(const_iterator it) { return entries_.erase(it); }
  std::size_t erase(const Key& key) {
    const auto it = find(key);
    if (it == entries_.end()) return 0;
    entries_.erase(it);
    return 1;
  }
  void clear() { entries_.clear(); }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  [[nodiscard]] iterator begin() { return entries_.begin(); }
  [[nodiscard]] iterator end() { return entries_.end(); }
  [[nodiscard]] const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const { return entries_.end(); }
  [[nodiscard]] const_reverse_iterator rbegin() const { return entries_.rbegin(); }
  [[nodiscard]] const_reverse_iterator rend() const { return entries_.rend(); }

  friend bool operator==(const SortedTable& x, const SortedTable& y) {
    return x.entries_ == y.entries_;
  }

 private:
  static bool keyBelow(const value_type& entry, const Key& key) { return entry.first < key; }
  iterator lowerBound(const Key& key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key, keyBelow);
  }

  std::vector<value_type> entries_;
};

}  // namespace sift
