#include "cache/cached_token_list.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <unordered_set>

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

runtime::Task<std::vector<bool>> keep_mints_with_stored_trades(const std::vector<std::string>& mints) {
  const auto pool = pool_token_store_reads();
  std::vector<bool> keep(mints.size(), true);
  if (!pool) kLog.warn("⚠️ [CACHE-SYNC] Database pool not available, returning all cached tokens without validation");
  if (!pool || mints.empty()) co_return keep;
  const Result<std::vector<std::string>> stored = co_await pool->mints_with_stored_transactions(mints);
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

runtime::Task<ValidatedTokens> validate_cached_tokens() {
  const auto cache = token_cache();
  // A copy, so that inserts are not held up while the database answers.
  std::vector<std::string> mints;
  {
    auto tracked = co_await TRACKED_MINTS.read();
    mints.assign(tracked->begin(), tracked->end());
  }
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
  if (!lapsed.empty()) co_await forget_lapsed_mints(lapsed);
  const std::vector<bool> keep = co_await keep_mints_with_stored_trades(cached_mints);
  // Kept records are compacted in place, each moved at most once.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  const std::size_t removed = tokens.size() - kept;
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(kept), tokens.end());
  sort_best_first(tokens);
  co_return ValidatedTokens{std::move(tokens), removed};
}

runtime::Task<std::vector<ScoredMint>> cached_scores_at_least(double floor) {
  const auto cache = token_cache();
  std::vector<ScoredMint> scored;
  std::vector<std::string> lapsed;
  {
    // Held only while the records' scores are looked up in memory.
    auto tracked = co_await TRACKED_MINTS.read();
    for (const auto& mint : *tracked) {
      const std::optional<double> score = cache->score_of(mint);
      if (!score) {
        lapsed.push_back(mint);
      } else if (*score >= floor) {
        scored.push_back({mint, *score});
      }
    }
  }
  if (!lapsed.empty()) co_await forget_lapsed_mints(std::move(lapsed));
  co_return scored;
}

runtime::Task<std::vector<TokenData>> get_all_cached_tokens_validated() {
  auto validated = co_await validate_cached_tokens();
  co_return std::move(validated.tokens);
}

}  // namespace quorvel::cache
