#include "cache/cached_token_list.hpp"

#include <algorithm>
#include <string>

#include "app/log.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "utils/log_text.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

}  // namespace

void sort_best_first(std::vector<TokenData>& tokens) {
  std::stable_sort(tokens.begin(), tokens.end(), [](const TokenData& a, const TokenData& b) {
    return a.comprehensive_score > b.comprehensive_score;
  });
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
  std::vector<std::string> orphans;
  std::vector<std::string> lapsed;
  for (const auto& mint : mints) {
    auto token = cache->get(mint);
    if (!token) {
      lapsed.push_back(mint);
      continue;
    }
    if (pool) {
      const auto stored = co_await pool->has_stored_transactions(mint);
      if (!stored.ok()) {
        kLog.warn("⚠️ [CACHE-SYNC] Failed to check DB for token {}: {}", utils::short_address(mint), stored.error());
      } else if (!stored.value()) {
        kLog.warn("🧹 [CACHE-SYNC] Token {} in cache but no DB transactions - will be removed",
                  utils::short_address(mint));
        orphans.push_back(mint);
        continue;
      }
    }
    tokens.push_back(std::move(*token));
  }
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
