/*
 * Lists the cached tokens and falls back to a rebuild from the database when the validated cache
 * is empty. The rebuild recalculates the live tokens one after another, stores the successes in
 * the cache and returns the list, which is then sorted. A missing pool or a failed query ends the
 * call with an error, while a single failed recalculation does not.
 */
#include "radar/cached_tokens.hpp"

#include <utility>

#include "cache/cached_token_list.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

using records::TokenData;

runtime::Task<runtime::Result<std::vector<TokenData>>> rebuild_from_live_tokens() {
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return runtime::Result<std::vector<TokenData>>::failure("Database pool not available");
  auto live = co_await pool->get_live_tokens_data(std::nullopt);
  if (!live.ok()) {
    kLog.error("❌ [GET-CACHED] Database error: {}", live.error());
    co_return runtime::Result<std::vector<TokenData>>::failure("Database error: " + live.error());
  }
  std::vector<TokenData> tokens;
  tokens.reserve(live.value().size());
  for (auto& listed : live.value()) {
    auto calculated = co_await cache::calculate_token_data(listed.mint);
    if (!calculated.ok()) {
      kLog.warn("❌ [RECALC] Failed to recalculate token {}: {}", utils::short_address(listed.mint),
                calculated.error());
      // The listed record is moved only after the warning has used its mint.
      tokens.push_back(std::move(listed));
      continue;
    }
    // Caching must come before the move in the next step, which leaves the calculated record
    // emptied.
    co_await cache::insert_cached_token(listed.mint, calculated.value());
    tokens.push_back(std::move(calculated.value()));
  }
  co_return tokens;
}

}  // namespace

runtime::Task<runtime::Result<std::vector<TokenData>>> get_cached_tokens() {
  auto cached = co_await cache::get_all_cached_tokens_validated();
  if (!cached.empty()) co_return cached;
  kLog.warn("⚠️ [GET-CACHED] Cache empty, forcing complete reload with recalculation");
  auto rebuilt = co_await rebuild_from_live_tokens();
  if (!rebuilt.ok()) co_return rebuilt;
  // This is a reference into `rebuilt`, so the sort below orders the very list that is returned.
  auto& tokens = rebuilt.value();
  cache::sort_best_first(tokens);
  if (!tokens.empty()) {
    kLog.info("🏆 [GET-CACHED] Top token: {} (Score: {:.2f})", utils::short_address(tokens.front().mint),
              tokens.front().comprehensive_score);
  }
  co_return rebuilt;
}

}  // namespace quorvel::radar
