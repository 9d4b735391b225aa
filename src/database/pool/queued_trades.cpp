#include "database/pool/queued_trades.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quorvel::database {

void QueuedTrades::add(const RawTransaction& tx) {
  RawTransaction listed = listed_by_mint_as_stored(tx);
  const std::lock_guard lock(mutex_);
  by_mint_[tx.mint].push_back(std::move(listed));
}

RawTransaction* QueuedTrades::oldest_of(const RawTransaction& tx) {
  const auto found = by_mint_.find(tx.mint);
  if (found == by_mint_.end()) return nullptr;
  auto& held = found->second;
  const auto same = std::find_if(held.begin(), held.end(),
                                 [&tx](const RawTransaction& h) { return h.signature == tx.signature; });
  return same == held.end() ? nullptr : &*same;
}

void QueuedTrades::update(const RawTransaction& tx) {
  RawTransaction listed = listed_by_mint_as_stored(tx);
  const std::lock_guard lock(mutex_);
  if (RawTransaction* held = oldest_of(tx)) *held = std::move(listed);
}

void QueuedTrades::remove(const RawTransaction& tx) {
  const std::lock_guard lock(mutex_);
  RawTransaction* same = oldest_of(tx);
  if (!same) return;
  auto& held = by_mint_.at(tx.mint);
  held.erase(held.begin() + (same - &held.front()));
  if (held.empty()) by_mint_.erase(tx.mint);
}

std::vector<RawTransaction> QueuedTrades::of(const std::string& mint) const {
  const std::lock_guard lock(mutex_);
  const auto found = by_mint_.find(mint);
  if (found == by_mint_.end()) return {};
  return found->second;
}

bool QueuedTrades::any_of(const std::string& mint) const {
  const std::lock_guard lock(mutex_);
  return by_mint_.contains(mint);
}

std::vector<RawTransaction> with_queued(std::vector<RawTransaction> stored, const std::vector<RawTransaction>& queued,
                                        std::uint64_t limit, bool oldest_first) {
  if (queued.empty()) return stored;
  // Of one signature the last queued is the row left.
  std::unordered_set<std::string> signatures;
  std::vector<const RawTransaction*> newest_queued;
  for (auto it = queued.rbegin(); it != queued.rend(); ++it) {
    if (signatures.insert(it->signature).second) newest_queued.push_back(&*it);
  }
  std::erase_if(stored, [&signatures](const RawTransaction& t) { return signatures.contains(t.signature); });
  if (oldest_first) std::reverse(stored.begin(), stored.end());
  // Both newest first now; a queued trade goes before every stored one of its time or older.
  std::vector<RawTransaction> merged;
  merged.reserve(stored.size() + newest_queued.size());
  std::stable_sort(newest_queued.begin(), newest_queued.end(), [](const RawTransaction* a, const RawTransaction* b) {
    return a->timestamp > b->timestamp;
  });
  auto next_stored = stored.begin();
  for (const RawTransaction* q : newest_queued) {
    while (next_stored != stored.end() && next_stored->timestamp > q->timestamp) {
      merged.push_back(std::move(*next_stored++));
    }
    merged.push_back(*q);
  }
  while (next_stored != stored.end()) merged.push_back(std::move(*next_stored++));
  if (oldest_first) std::reverse(merged.begin(), merged.end());
  if (merged.size() > limit) merged.resize(static_cast<std::size_t>(limit));
  return merged;
}

}  // namespace quorvel::database
