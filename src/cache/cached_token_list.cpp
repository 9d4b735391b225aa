#include "cache/cached_token_list.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "log/log.hpp"
#include "records/token_orderings.hpp"
#include "utils/log_text.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

}  // namespace

void sort_best_first(std::vector<records::TokenData>& tokens) {
  // Records are large: a list already in order is left alone, and any other
  // is ordered by index so that each record moves once.
  if (std::is_sorted(tokens.begin(), tokens.end(), records::tokens_by_score)) return;
  std::vector<std::size_t> order(tokens.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return records::tokens_by_score(tokens[a], tokens[b]); });
  std::vector<records::TokenData> sorted;
  sorted.reserve(tokens.size());
  for (const std::size_t i : order) sorted.push_back(std::move(tokens[i]));
  tokens = std::move(sorted);
}

runtime::Task<std::vector<bool>> keep_mints_with_stored_trades(const std::vector<std::string>& mints) {
  const auto pool = pool_token_store_reads();
  std::vector<bool> keep(mints.size(), true);
  if (!pool) kLog.warn("⚠️ [CACHE-SYNC] Database pool not available, returning all cached tokens without validation");
  if (!pool || mints.empty()) co_return keep;
  const runtime::Result<std::vector<std::string>> stored = co_await pool->mints_with_stored_transactions(mints);
  if (!stored.ok()) {
    for (const auto& mint : mints)
      kLog.warn("⚠️ [CACHE-SYNC] Failed to check DB for token {}: {}", utils::short_address(mint), stored.error());
    co_return keep;
  }
  const std::unordered_set<std::string> with_trades(stored.value().begin(), stored.value().end());
  std::vector<std::string> orphans;
  for (std::size_t i = 0; i < mints.size(); ++i) {
    if (with_trades.contains(mints[i])) continue;
    kLog.warn("🧹 [CACHE-SYNC] Token {} in cache but no DB transactions - will be removed",
              utils::short_address(mints[i]));
    orphans.push_back(mints[i]);
    keep[i] = false;
  }
  if (!orphans.empty()) {
    kLog.info("🧹 [CACHE-SYNC] Removing {} orphaned tokens from cache", orphans.size());
    for (const auto& mint : orphans) co_await remove_cached_token(mint);
  }
  co_return keep;
}

namespace {

// The tracked mints that have a record, with what `take` gives of each
// (none when the record has gone) at the same place, checked against their
// stored trades: lapsed mints leave the tracked set, mints without trades
// the cache.
template <class Taken>
struct Validated {
  std::vector<std::string> mints;
  std::vector<Taken> taken;
  std::size_t orphans = 0;
};

template <class Taken, class Take>
runtime::Task<Validated<Taken>> validate(Take take) {
  // A copy, so that inserts are not held up while the database answers.
  std::vector<std::string> mints;
  {
    auto tracked = co_await TRACKED_MINTS.read();
    mints.assign(tracked->begin(), tracked->end());
  }
  Validated<Taken> cached;
  cached.mints.reserve(mints.size());
  cached.taken.reserve(mints.size());
  std::vector<std::string> lapsed;
  for (auto& mint : mints) {
    std::optional<Taken> taken = take(mint);
    if (!taken) {
      lapsed.push_back(std::move(mint));
      continue;
    }
    cached.mints.push_back(std::move(mint));
    cached.taken.push_back(std::move(*taken));
  }
  if (!lapsed.empty()) co_await forget_lapsed_mints(lapsed);
  const std::vector<bool> keep = co_await keep_mints_with_stored_trades(cached.mints);
  // Kept entries are compacted in place, each moved at most once.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cached.mints.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) {
      cached.mints[kept] = std::move(cached.mints[i]);
      cached.taken[kept] = std::move(cached.taken[i]);
    }
    ++kept;
  }
  cached.orphans = cached.mints.size() - kept;
  cached.mints.resize(kept);
  cached.taken.erase(cached.taken.begin() + static_cast<std::ptrdiff_t>(kept), cached.taken.end());
  co_return cached;
}

}  // namespace

runtime::Task<ValidatedTokens> validate_cached_tokens() {
  const auto cache = token_cache();
  auto validated = co_await validate<TokenCache::Listed>([&](const std::string& mint) { return cache->listed(mint); });
  // In the cache's listing order: best first, equal scores in write order.
  std::sort(validated.taken.begin(), validated.taken.end(),
            [](const TokenCache::Listed& a, const TokenCache::Listed& b) { return a.written_as < b.written_as; });
  std::vector<records::TokenData> tokens;
  tokens.reserve(validated.taken.size());
  for (auto& listed : validated.taken) tokens.push_back(std::move(listed.token));
  sort_best_first(tokens);
  co_return ValidatedTokens{std::move(tokens), validated.orphans};
}

runtime::Task<std::vector<std::string>> get_all_cached_mints_validated() {
  const auto cache = token_cache();
  // Nothing of the record is taken: a mark that it is there.
  auto validated = co_await validate<char>([&](const std::string& mint) -> std::optional<char> {
    if (!cache->contains(mint)) return std::nullopt;
    return 1;
  });
  co_return std::move(validated.mints);
}

runtime::Task<std::vector<ScoredMint>> cached_scores_at_least(double floor) {
  std::vector<TokenCache::Ranked> ranked = token_cache()->ranked_at_least(floor);
  std::vector<ScoredMint> scored;
  scored.reserve(ranked.size());
  // The list of cached mints is the tracked set: a record written a moment
  // before its mint is tracked is not listed yet.
  auto tracked = co_await TRACKED_MINTS.read();
  for (auto& [mint, score] : ranked)
    if (tracked->contains(mint)) scored.push_back({std::move(mint), score});
  co_return scored;
}

runtime::Task<std::vector<records::TokenData>> get_all_cached_tokens_validated() {
  auto validated = co_await validate_cached_tokens();
  co_return std::move(validated.tokens);
}

}  // namespace quorvel::cache
