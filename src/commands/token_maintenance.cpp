/*
 * Runs upkeep on the stored tokens and on the clone blacklist, as coroutines that suspend while
 * the database, the cache code or the filter works. Errors travel back as failed results with a
 * text; only the blacklist call answers a bare flag. No state is kept here between calls: the pool
 * and the filter are fetched anew each time.
 */
#include "commands/token_maintenance.hpp"

#include <chrono>
#include <memory>

#include "app_access/shared_access.hpp"
#include "cache/intelligent_cleanup.hpp"
#include "cache/token_calculation.hpp"
#include "database/debug_text.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"
#include "stream/anti_clone/filter.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// The timeout text in intelligent_token_cleanup spells out this length, so change both together.
constexpr std::chrono::minutes kIntelligentCleanupBound{2};

}  // namespace

runtime::Task<runtime::Result<std::string>> force_recalculate_token(std::string mint) {
  kLog.info("🔄 Force recalculating token: {}", mint);
  // The mint is passed without a move because the log lines and the reply still need it.
  const runtime::Result<records::TokenData> token = co_await cache::calculate_token_data(mint);
  if (!token.ok()) {
    kLog.error("❌ Failed to recalculate token {}: {}", mint, token.error());
    co_return runtime::Result<std::string>::failure("Failed to recalculate token: " + token.error());
  }
  kLog.info("✅ Token recalculated - RSI: {}, BOLL: {}/{}/{}", database::debug_optional_number(token->rsi_value),
            database::debug_optional_number(token->boll_upper), database::debug_optional_number(token->boll_middle),
            database::debug_optional_number(token->boll_lower));
  co_return "Token " + mint + " recalculated successfully";
}

runtime::Task<runtime::Result<upkeep::OldDataCleanupResult>> clean_old_data(std::int64_t max_retention_hours,
                                                                std::int64_t max_tokens) {
  using Removed = runtime::Result<upkeep::OldDataCleanupResult>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Removed::failure("App not initialized");
  const runtime::Result<database::TokenCountStats> before = co_await pool->get_token_stats();
  if (!before.ok()) co_return Removed::failure(before.error());
  const runtime::Result<std::uint64_t> deleted = co_await pool->cleanup_old_data(max_retention_hours, max_tokens);
  if (!deleted.ok()) co_return Removed::failure(deleted.error());
  // The delete has already succeeded here, so an error from this second count does not mean that
  // nothing was removed.
  const runtime::Result<database::TokenCountStats> after = co_await pool->get_token_stats();
  if (!after.ok()) co_return Removed::failure(after.error());
  // The counts are compared instead of using the deleted number: 500 trades before and 420 after
  // answer 80, even when 85 went and 5 arrived.
  co_return upkeep::OldDataCleanupResult{before->total_tokens - after->total_tokens,
                                      before->total_transactions - after->total_transactions};
}

runtime::Task<runtime::Result<nlohmann::json>> intelligent_token_cleanup() {
  runtime::Result<runtime::Result<nlohmann::json>> report =
      co_await runtime::with_timeout(kIntelligentCleanupBound, runtime::spawn_blocking(cache::run_intelligent_cleanup));
  // Two results are nested: the outer one stands for the time limit, the inner one carries the
  // cleanup's own success or error and is handed on unchanged.
  if (!report.ok()) co_return runtime::Result<nlohmann::json>::failure("Intelligent cleanup operation timed out after 2 minutes");
  co_return std::move(report).value();
}

runtime::Task<bool> whitelist_token(std::string mint) {
  const bool removed = co_await stream::anti_clone::get_anti_clone_filter()->whitelist_token(mint);
  if (removed) {
    kLog.info("✅ Token {} removed from clone blacklist", mint);
  } else {
    kLog.warn("⚠️ Token {} was not in clone blacklist", mint);
  }
  co_return removed;
}

}  // namespace quorvel::commands
