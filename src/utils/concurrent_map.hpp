#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace quorvel::utils {

// A hash map shared by many tasks: sharded, one reader-writer lock per shard,
// each operation locking only the shard of its key for its own duration.
// Values are copied out, so no lock outlives a call.
template <class K, class V, class Hash = std::hash<K>>
class ConcurrentMap {
 public:
  std::optional<V> get(const K& key) const {
    const Shard& shard = shard_of(key);
    std::shared_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it == shard.entries.end()) return std::nullopt;
    return it->second;
  }

  void insert_or_assign(const K& key, V value) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    shard.entries.insert_or_assign(key, std::move(value));
  }

  // Replaces the key's value by `update(current)`, current being none when
  // the key is absent, in one step under the shard's lock.
  template <class F>
  V update(const K& key, F&& update) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    std::optional<V> current;
    if (it != shard.entries.end()) current = it->second;
    V next = std::forward<F>(update)(current);
    shard.entries.insert_or_assign(key, next);
    return next;
  }

  bool erase(const K& key) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    return shard.entries.erase(key) > 0;
  }

  // Removes the key only while `predicate(value)` holds, so a value written
  // between a caller's read and this call survives.
  template <class P>
  bool erase_if(const K& key, P&& predicate) {
    Shard& shard = shard_of(key);
    std::unique_lock lock(shard.mutex);
    auto it = shard.entries.find(key);
    if (it == shard.entries.end() || !std::forward<P>(predicate)(it->second)) return false;
    shard.entries.erase(it);
    return true;
  }

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<K, V, Hash> entries;
  };
  static constexpr std::size_t kShards = 16;

  Shard& shard_of(const K& key) { return shards_[Hash{}(key) % kShards]; }
  const Shard& shard_of(const K& key) const { return shards_[Hash{}(key) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace quorvel::utils
