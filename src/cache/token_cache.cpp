/*
 * Keeps token records in a sharded in-memory map with a time-to-live, beside a separate set of
 * tracked mints. A mint's hash picks its shard, whose lock guards both the entries and their score
 * ranking; the two must change together, or the ranking would list records that are gone. Lookups
 * share the lock and pass over expired records, while insert and entry_count hold it alone and
 * drop them. The coroutines at the end work on the process-wide cache and the tracked set, which
 * has its own lock.
 */
#include "cache/token_cache.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "runtime/synced_clock.hpp"
#include "utils/cells.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::cache {
namespace {

utils::OnceCell<std::shared_ptr<TokenCache>> TOKEN_CACHE;

}  // namespace

runtime::AsyncRwLock<TrackedMints> TRACKED_MINTS;

TokenCache::TokenCache(std::size_t capacity, runtime::Clock::duration time_to_live) : time_to_live_(time_to_live) {
  // Rounded up, so a small capacity still gives each shard room: 100 over 16 shards is 7 each, 112
  // in all.
  const std::size_t per_shard = (capacity + kShards - 1) / kShards;
  for (auto& shard : shards_) shard = std::make_unique<Shard>(per_shard);
}

TokenCache::Shard& TokenCache::shard_of(const std::string& mint) const {
  // A mint maps to the same shard for the cache's whole life, so one lock covers its record and
  // rank.
  return *shards_[std::hash<std::string>{}(mint) % kShards];
}

bool TokenCache::expired(const Entry& entry, runtime::Clock::time_point now) const {
  return now - entry.written >= time_to_live_;
}

void TokenCache::drop_expired(Shard& shard, runtime::Clock::time_point now) const {
  while (const auto* oldest = shard.entries.oldest()) {
    if (!expired(oldest->second, now)) break;
    // Copied because the erase destroys the entry holding the key. The rank goes first, while the
    // entry can still tell it.
    const std::string mint = oldest->first;
    shard.unrank(oldest->second);
    shard.entries.erase(mint);
  }
}

// The result is returned by value, so it does not depend on the record staying in place once the
// lock is released.
template <class Read>
auto TokenCache::read_live(const std::string& mint, Read read) const
    -> std::optional<std::invoke_result_t<Read, const records::TokenData&>> {
  const Shard& shard = shard_of(mint);
  const auto now = runtime::Clock::now();
  std::shared_lock lock(shard.mutex);
  const Entry* entry = shard.entries.find(mint);
  if (!entry || expired(*entry, now)) return std::nullopt;
  return read(entry->token);
}

std::optional<records::TokenData> TokenCache::get(const std::string& mint) const {
  return read_live(mint, [](const records::TokenData& token) { return token; });
}

// Makes the same checks as read_live, which passes on only the token and not the entry's
// `written_as`.
std::optional<TokenCache::Listed> TokenCache::listed(const std::string& mint) const {
  const Shard& shard = shard_of(mint);
  const auto now = runtime::Clock::now();
  std::shared_lock lock(shard.mutex);
  const Entry* entry = shard.entries.find(mint);
  if (!entry || expired(*entry, now)) return std::nullopt;
  return Listed{entry->token, entry->written_as};
}

bool TokenCache::contains(const std::string& mint) const {
  return read_live(mint, [](const records::TokenData&) { return true; }).has_value();
}

// Shards are locked one after another, so the list is not a snapshot of a single moment when
// writes run alongside.
std::vector<TokenCache::Ranked> TokenCache::ranked_at_least(double floor) const {
  const auto now = runtime::Clock::now();
  std::vector<std::pair<Rank, std::string>> ranked;
  for (const auto& shard : shards_) {
    std::shared_lock lock(shard->mutex);
    for (const auto& [rank, entry] : shard->ranks) {
      // Ranks run best first, so the first score below the floor ends the shard. Written this way
      // round, a floor that is not a number lists nothing.
      if (!(rank.score >= floor)) break;
      if (now - entry.written < time_to_live_) ranked.emplace_back(rank, entry.mint);
    }
  }
  // Each shard's part is in order already, but the parts still need merging into one.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Ranked> listed;
  listed.reserve(ranked.size());
  for (auto& [rank, mint] : ranked) listed.push_back({std::move(mint), rank.score});
  return listed;
}

void TokenCache::insert(const std::string& mint, records::TokenData token) {
  Shard& shard = shard_of(mint);
  const auto now = runtime::Clock::now();
  std::unique_lock lock(shard.mutex);
  drop_expired(shard, now);
  // The old rank is looked up by the old score and write count, so it must go before the entry is
  // replaced.
  if (const Entry* older = shard.entries.find(mint)) shard.unrank(*older);
  Entry entry{std::move(token), now, ++writes_, false};
  // A score that is not a number has no place among the others.
  entry.ranked = !std::isnan(entry.token.comprehensive_score);
  // Read before the entry is moved into the map.
  const Rank rank = entry.rank();
  const bool ranked = entry.ranked;
  const auto dropped = shard.entries.insert_or_assign(mint, std::move(entry));
  // A full shard pushes out its oldest write, whose rank must leave with it.
  if (dropped) shard.unrank(dropped->second);
  if (ranked) shard.ranks.emplace(rank, RankedEntry{mint, now});
}

bool TokenCache::invalidate(const std::string& mint) {
  Shard& shard = shard_of(mint);
  std::unique_lock lock(shard.mutex);
  ++writes_;
  if (const Entry* entry = shard.entries.find(mint)) shard.unrank(*entry);
  return shard.entries.erase(mint);
}

void TokenCache::invalidate_all() {
  // Every shard is locked at once, so that no reader sees a record of
  // before the call beside one shard already emptied.
  std::array<std::unique_lock<std::shared_mutex>, kShards> locks;
  // Locks are taken in index order and the other methods hold one shard at a time, so two calls
  // cannot block each other for good.
  for (std::size_t i = 0; i < kShards; ++i) locks[i] = std::unique_lock(shards_[i]->mutex);
  for (auto& shard : shards_) {
    shard->entries.clear();
    shard->ranks.clear();
  }
  ++writes_;
}

std::uint64_t TokenCache::entry_count() const {
  const auto now = runtime::Clock::now();
  std::uint64_t count = 0;
  for (const auto& shard : shards_) {
    // Dropping expired records changes the shard, so a shared lock would not do here.
    std::unique_lock lock(shard->mutex);
    drop_expired(*shard, now);
    count += shard->entries.size();
  }
  return count;
}

std::shared_ptr<TokenCache> token_cache() {
  return TOKEN_CACHE.get_or_init([] { return std::make_shared<TokenCache>(); });
}

runtime::Task<std::optional<records::TokenData>> get_cached_token(std::string mint) { co_return token_cache()->get(mint); }

runtime::Task<void> insert_cached_token(std::string mint, records::TokenData token) {
  // The record goes in before the mint, so that forget_lapsed_mints, which
  // checks for the record under the set's lock, never drops a live one.
  token_cache()->insert(mint, std::move(token));
  // Nearly every record written is of a mint tracked already, which a shared
  // look tells without making every stored trade wait for the others'.
  {
    // This guard must end before the write lock is requested, or the task would wait for its own
    // read lock.
    const auto tracked = co_await TRACKED_MINTS.read();
    if (tracked->contains(mint)) co_return;
  }
  auto tracked = co_await TRACKED_MINTS.write();
  // Another task may have added the mint between the two locks; inserting it again changes
  // nothing.
  tracked->insert(std::move(mint));
}

runtime::Task<void> remove_cached_token(std::string mint) {
  token_cache()->invalidate(mint);
  auto tracked = co_await TRACKED_MINTS.write();
  tracked->erase(mint);
}

// An insert running alongside has either stored its record before the check, which keeps the mint,
// or looks at the set after this lock is released and adds the mint again.
runtime::Task<void> forget_lapsed_mints(std::vector<std::string> mints) {
  const auto cache = token_cache();
  auto tracked = co_await TRACKED_MINTS.write();
  for (const auto& mint : mints)
    if (!cache->get(mint)) tracked->erase(mint);
}

runtime::Task<runtime::Status> invalidate_cached_token(std::string mint) {
  // Whether a record was there is not reported: the returned status is the same either way.
  token_cache()->invalidate(mint);
  utils::print_console_line(fmt::format("🔄 [CACHE] Invalidated cache for token {}", utils::short_address(mint)));
  co_return runtime::Status{};
}

runtime::Task<void> clear_token_cache() {
  token_cache()->invalidate_all();
  auto tracked = co_await TRACKED_MINTS.write();
  tracked->clear();
}

runtime::Task<nlohmann::json> get_token_cache_stats() {
  const auto cache = token_cache();
  nlohmann::json stats = nlohmann::json::object();
  stats["cache_type"] = kTokenCacheType;
  stats["entry_count"] = cache->entry_count();
  // This counts the shards a second time, so a write in between can make it differ from
  // `entry_count`.
  stats["weighted_size"] = cache->weighted_size();
  stats["hit_count"] = 0;
  stats["miss_count"] = 0;
  stats["eviction_count"] = 0;
  stats["timestamp"] = runtime::synced_now_ms();
  co_return stats;
}

}  // namespace quorvel::cache
