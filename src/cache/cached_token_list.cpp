#include "cache/cached_token_list.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <unordered_set>

#include "backtesting/orderings.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "log/log.hpp"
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

runtime::Task<ValidatedTokens> validate_cached_tokens() {
  const auto pool = pool_token_store_reads();
  const auto cache = token_cache();
  // A copy, so that inserts are not held up while the database answers.
  std::vector<std::string> mints;
  {
    auto tracked = co_await TRACKED_MINTS.read();
    mints.assign(tracked->begin(), tracked->end());
  }
  if (!pool) kLog.warn("⚠️ [CACHE-SYNC] Database pool not available, returning all cached tokens without validation");
  std::vector<TokenData> tokens;
  std::vector<std::string> cached_mints;
  tokens.reserve(mints.size());
  cached_mints.reserve(mints.size());
  std::vector<std::string> lapsed;
  for (const auto& mint : mints) {
    auto token = cache->get(mint);
    if (!token) {
      lapsed.push_back(mint);
      continue;
    }
    tokens.push_back(std::move(*token));
    cached_mints.push_back(mint);
  }
  Result<std::vector<std::string>> stored = std::vector<std::string>{};
  if (pool && !cached_mints.empty()) stored = co_await pool->mints_with_stored_transactions(cached_mints);
  const std::unordered_set<std::string> with_trades =
      stored.ok() ? std::unordered_set<std::string>(stored.value().begin(), stored.value().end())
                  : std::unordered_set<std::string>{};
  // Kept records are compacted in place, each moved at most once.
  std::vector<std::string> orphans;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& mint = cached_mints[i];
    if (pool && !stored.ok()) {
      kLog.warn("⚠️ [CACHE-SYNC] Failed to check DB for token {}: {}", utils::short_address(mint), stored.error());
    } else if (pool && !with_trades.contains(mint)) {
      kLog.warn("🧹 [CACHE-SYNC] Token {} in cache but no DB transactions - will be removed",
                utils::short_address(mint));
      orphans.push_back(mint);
      continue;
    }
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(kept), tokens.end());
  if (!lapsed.empty()) co_await forget_lapsed_mints(lapsed);
  if (!orphans.empty()) {
    kLog.info("🧹 [CACHE-SYNC] Removing {} orphaned tokens from cache", orphans.size());
    for (const auto& mint : orphans) co_await remove_cached_token(mint);
  }
  sort_best_first(tokens);
  co_return ValidatedTokens{std::move(tokens), orphans.size()};
}

runtime::Task<std::vector<TokenData>> get_all_cached_tokens_validated() {
  auto validated = co_await validate_cached_tokens();
  co_return std::move(validated.tokens);
}

}  // namespace quorvel::cache
