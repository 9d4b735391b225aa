#include "cache/cached_token_list.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/log.hpp"
#include "backtesting/orderings.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "utils/log_text.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

}  // namespace

void sort_best_first(std::vector<TokenData>& tokens) {
  // Records are large: a list already in order is left alone, and any other
  // is ordered by index so that each record moves once.
  if (std::is_sorted(tokens.begin(), tokens.end(), backtesting::tokens_by_score)) return;
  std::vector<std::size_t> order(tokens.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return backtesting::tokens_by_score(tokens[a], tokens[b]); });
  std::vector<TokenData> sorted;
  sorted.reserve(tokens.size());
  for (const std::size_t i : order) sorted.push_back(std::move(tokens[i]));
  tokens = std::move(sorted);
}

namespace {

// The tracked mints that have a record, each with what `take` gives of it
// (none when the record has gone), checked against their stored trades:
// lapsed mints leave the tracked set, mints without trades the cache. With
// the number of those orphans.
template <class Taken, class Take>
runtime::Task<std::pair<std::vector<std::pair<std::string, Taken>>, std::size_t>> validate(Take take) {
  const auto pool = pool_token_store_reads();
  // A copy, so that inserts are not held up while the database answers.
  std::vector<std::string> mints;
  {
    auto tracked = co_await TRACKED_MINTS.read();
    mints.assign(tracked->begin(), tracked->end());
  }
  if (!pool) kLog.warn("⚠️ [CACHE-SYNC] Database pool not available, returning all cached tokens without validation");
  std::vector<std::pair<std::string, Taken>> cached;
  std::vector<std::string> cached_mints;
  cached.reserve(mints.size());
  cached_mints.reserve(mints.size());
  std::vector<std::string> lapsed;
  for (auto& mint : mints) {
    std::optional<Taken> taken = take(mint);
    if (!taken) {
      lapsed.push_back(std::move(mint));
      continue;
    }
    cached_mints.push_back(mint);
    cached.emplace_back(std::move(mint), std::move(*taken));
  }
  Result<std::vector<std::string>> stored = std::vector<std::string>{};
  if (pool && !cached_mints.empty()) stored = co_await pool->mints_with_stored_transactions(std::move(cached_mints));
  const std::unordered_set<std::string> with_trades =
      stored.ok() ? std::unordered_set<std::string>(stored.value().begin(), stored.value().end())
                  : std::unordered_set<std::string>{};
  // Kept entries are compacted in place, each moved at most once.
  std::vector<std::string> orphans;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cached.size(); ++i) {
    const std::string& mint = cached[i].first;
    if (pool && !stored.ok()) {
      kLog.warn("⚠️ [CACHE-SYNC] Failed to check DB for token {}: {}", utils::short_address(mint), stored.error());
    } else if (pool && !with_trades.contains(mint)) {
      kLog.warn("🧹 [CACHE-SYNC] Token {} in cache but no DB transactions - will be removed",
                utils::short_address(mint));
      orphans.push_back(mint);
      continue;
    }
    if (kept != i) cached[kept] = std::move(cached[i]);
    ++kept;
  }
  cached.erase(cached.begin() + static_cast<std::ptrdiff_t>(kept), cached.end());
  if (!lapsed.empty()) co_await forget_lapsed_mints(lapsed);
  if (!orphans.empty()) {
    kLog.info("🧹 [CACHE-SYNC] Removing {} orphaned tokens from cache", orphans.size());
    for (const auto& mint : orphans) co_await remove_cached_token(mint);
  }
  co_return std::pair{std::move(cached), orphans.size()};
}

}  // namespace

runtime::Task<ValidatedTokens> validate_cached_tokens() {
  const auto cache = token_cache();
  auto [cached, removed] = co_await validate<TokenData>([&](const std::string& mint) { return cache->get(mint); });
  std::vector<TokenData> tokens;
  tokens.reserve(cached.size());
  for (auto& entry : cached) tokens.push_back(std::move(entry.second));
  sort_best_first(tokens);
  co_return ValidatedTokens{std::move(tokens), removed};
}

runtime::Task<std::vector<std::string>> get_all_cached_mints_validated() {
  const auto cache = token_cache();
  auto validated = co_await validate<bool>([&](const std::string& mint) -> std::optional<bool> {
    if (!cache->contains(mint)) return std::nullopt;
    return true;
  });
  std::vector<std::string> mints;
  mints.reserve(validated.first.size());
  for (auto& entry : validated.first) mints.push_back(std::move(entry.first));
  co_return mints;
}

runtime::Task<std::vector<TokenData>> get_all_cached_tokens_validated() {
  auto validated = co_await validate_cached_tokens();
  co_return std::move(validated.tokens);
}

}  // namespace quorvel::cache
