/*
 * Holds queued trades in two maps that change together under one mutex: id to mint, and mint to
 * its holds in order of adding. The id returned by add is the handle for update and remove, while
 * of copies the holds out so that callers work without the lock. with_queued takes no lock and
 * merges such a copy into rows read from the database.
 */
#include "database/pool/queued_trades.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quorvel::database {

std::uint64_t QueuedTrades::add(const RawTransaction& tx) {
  RawTransaction listed = listed_by_mint_as_stored(tx);
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = ++next_id_;
  mint_of_.emplace(id, tx.mint);
  by_mint_[tx.mint].push_back(Hold{id, std::move(listed)});
  return id;
}

QueuedTrades::Hold* QueuedTrades::find(std::uint64_t id) {
  const auto mint = mint_of_.find(id);
  if (mint == mint_of_.end()) return nullptr;
  auto& held = by_mint_.at(mint->second);
  const auto same = std::find_if(held.begin(), held.end(), [id](const Hold& h) { return h.id == id; });
  // No check for the end is needed: add and remove change both maps under one lock, so an id in
  // mint_of_ has its hold in the list of that mint.
  return &*same;
}

void QueuedTrades::update(std::uint64_t id, const RawTransaction& tx) {
  RawTransaction listed = listed_by_mint_as_stored(tx);
  const std::lock_guard lock(mutex_);
  if (Hold* held = find(id)) held->tx = std::move(listed);
}

void QueuedTrades::remove(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const Hold* same = find(id);
  if (!same) return;
  // Taking the id out first makes a second remove of it a no-op. `same` stays valid, as it points
  // into by_mint_'s vector.
  const std::string mint = mint_of_.extract(id).mapped();
  auto& held = by_mint_.at(mint);
  held.erase(held.begin() + (same - &held.front()));
  // No empty list stays behind, so any_of can answer from the key alone.
  if (held.empty()) by_mint_.erase(mint);
}

std::vector<RawTransaction> QueuedTrades::of(const std::string& mint) const {
  const std::lock_guard lock(mutex_);
  const auto found = by_mint_.find(mint);
  if (found == by_mint_.end()) return {};
  std::vector<RawTransaction> held;
  held.reserve(found->second.size());
  for (const Hold& h : found->second) held.push_back(h.tx);
  return held;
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
  // Stable, because the list was filled from the back: of equal times the later queued stays
  // first.
  std::stable_sort(newest_queued.begin(), newest_queued.end(), [](const RawTransaction* a, const RawTransaction* b) {
    return a->timestamp > b->timestamp;
  });
  auto next_stored = stored.begin();
  for (const RawTransaction* q : newest_queued) {
    // Strictly newer rows go first: stored 30, 20, 10 with a queued 20 gives 30, queued 20, 20,
    // 10.
    while (next_stored != stored.end() && next_stored->timestamp > q->timestamp) {
      merged.push_back(std::move(*next_stored++));
    }
    merged.push_back(*q);
  }
  while (next_stored != stored.end()) merged.push_back(std::move(*next_stored++));
  if (oldest_first) std::reverse(merged.begin(), merged.end());
  // Cut only after the order is restored, so the end furthest from the requested start is lost:
  // with limit 3 and oldest first, 10, 20, queued 20, 30 loses the 30.
  if (merged.size() > limit) merged.resize(static_cast<std::size_t>(limit));
  return merged;
}

}  // namespace quorvel::database
