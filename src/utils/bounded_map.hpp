#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quorvel::utils {

// A hash map that holds at most `capacity` entries: inserting a new key into
// a full map drops the entry inserted longest ago. Assigning to a key that is
// present makes it the newest. Not synchronised.
template <class K, class V, class Hash = std::hash<K>>
class BoundedMap {
 public:
  explicit BoundedMap(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const K& key) const { return index_.contains(key); }

  // Stores `value` under `key`; answers the entry dropped to make room.
  std::optional<std::pair<K, V>> insert_or_assign(K key, V value) {
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.end(), order_, it->second);
      return std::nullopt;
    }
    std::optional<std::pair<K, V>> dropped;
    if (order_.size() >= capacity_) {
      index_.erase(order_.front().first);
      dropped.emplace(std::move(order_.front()));
      order_.pop_front();
    }
    order_.emplace_back(std::move(key), std::move(value));
    index_.emplace(order_.back().first, std::prev(order_.end()));
    return dropped;
  }

  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // The entry inserted or assigned longest ago; null when the map is empty.
  const std::pair<K, V>* oldest() const { return order_.empty() ? nullptr : &order_.front(); }

  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }
  void clear() {
    index_.clear();
    order_.clear();
  }

  // Oldest first.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& [key, value] : order_) f(key, value);
  }

 private:
  using Order = std::list<std::pair<K, V>>;
  std::size_t capacity_;
  Order order_;
  std::unordered_map<K, typename Order::iterator, Hash> index_;
};

}  // namespace quorvel::utils
