/*
 * Reports which tracked tokens look inactive and, on a separate request, shrinks the database. The
 * preview awaits the database's own preview, then walks the tracked mints under their read lock
 * and puts each cached record through one rule check. The reduction runs the database step first
 * and touches the cache only once that step succeeded.
 */
#include "radar/token_cleanup.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app_access/shared_access.hpp"
#include "cache/cache_reload.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kRadarLog{"quorvel_v2_lib::commands::radar"};
const logging::Logger kCommandsLog{"quorvel_v2_lib::modules::commands"};

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kLowScoreInactiveMs = 660'000;
constexpr double kLowScore = 15.0;
constexpr std::int64_t kLongInactiveMinutes = 45;
constexpr std::int64_t kPriceDropInactiveMinutes = 6;
constexpr double kHeavyDropPct = -60.0;

// The candidate entry of a token, or none. Comparisons with NaN are false.
std::optional<nlohmann::json> cleanup_candidate(const records::TokenData& token, std::int64_t now) {
  // A last trade at or ahead of the clock counts as 0 ms of inactivity, which no rule accepts,
  // instead of a negative span.
  const std::int64_t inactive_ms = now > token.last_transaction ? now - token.last_transaction : 0;
  // Division drops the part minute: 45 min 59 s gives 45, which is not more than 45, so the
  // long-inactivity rule starts at 46 full minutes.
  const std::int64_t minutes = inactive_ms / kMinuteMs;
  const double score = token.comprehensive_score;
  const double change = token.price_change_total;
  const bool low_score = score < kLowScore;
  const bool heavy_drop = change < kHeavyDropPct;
  // A NaN score or change switches off its own rule only; long inactivity can still match.
  const bool candidate = (inactive_ms >= kLowScoreInactiveMs && low_score) || minutes > kLongInactiveMinutes ||
                         (minutes >= kPriceDropInactiveMinutes && heavy_drop);
  if (!candidate) return std::nullopt;
  // The reason follows the figures, not the rule that matched.
  const char* reason = low_score ? "Low score + inactive" : heavy_drop ? "Heavy price drop" : "Long inactivity";
  // With 7 idle minutes, a change of -70 and a score of 10, the drop rule matched, yet the reason
  // reads "Low score + inactive".
  return nlohmann::json{{"minutes_inactive", minutes},
                        {"mint", utils::short_address(token.mint)},
                        {"price_change", change},
                        {"reason", reason},
                        {"score", score},
                        {"symbol", token.symbol ? nlohmann::json(*token.symbol) : nlohmann::json(nullptr)}};
}

// Null stands for a missing pool as well as a failed query, so the cache analysis still goes out
// without the database part.
runtime::Task<nlohmann::json> database_preview() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return nullptr;
  runtime::Result<std::vector<std::string>> preview = co_await pool->write<database::op::GetCleanupPreview>();
  if (!preview.ok()) {
    kCommandsLog.warn("Failed to get DB cleanup preview: {}", preview.error());
    co_return nullptr;
  }
  co_return nlohmann::json(preview.value());
}

}  // namespace

runtime::Task<nlohmann::json> get_cleanup_preview() {
  // Awaited before the mint lock is taken, so the query's duration does not hold up writers of
  // TRACKED_MINTS.
  nlohmann::json db_preview = co_await database_preview();
  // One reading serves the whole scan, so the idle times of all entries are comparable.
  const std::int64_t now = runtime::synced_now_ms();
  const auto cache = cache::token_cache();
  nlohmann::json candidates = nlohmann::json::array();
  std::size_t total_cached = 0;
  {
    // Held across the reads, so the scan sees one set of tokens.
    auto tracked = co_await cache::TRACKED_MINTS.read();
    total_cached = tracked->size();
    for (const std::string& mint : *tracked) {
      const std::optional<records::TokenData> token = cache->get(mint);
      // A tracked mint without a cached record still counts in total_cached but cannot become a
      // candidate.
      if (!token) continue;
      if (auto entry = cleanup_candidate(*token, now)) candidates.push_back(std::move(*entry));
    }
  }
  const std::size_t removal_count = candidates.size();
  co_return nlohmann::json{{"cache_analysis",
                            {{"removal_count", removal_count},
                             {"tokens_to_remove", std::move(candidates)},
                             {"total_cached", total_cached}}},
                           {"db_preview", std::move(db_preview)},
                           {"timestamp", runtime::synced_now_ms()}};
}

runtime::Task<runtime::Result<std::string>> cleanup_database_to_best_tokens(std::uint64_t target_count) {
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return runtime::Error{"Database not available"};
  runtime::Result<database::CleanupCounts> cleaned = co_await pool->write<database::op::CleanupToBestTokens>(target_count);
  if (!cleaned.ok()) co_return runtime::Error{"Database cleanup failed: " + cleaned.error()};
  co_await cache::clear_token_cache();
  const runtime::Status reloaded = co_await cache::trigger_cache_reload();
  // The rows are already deleted here, so a failed reload is logged and the caller still gets the
  // counts.
  if (!reloaded.ok()) kRadarLog.warn("Failed to reinitialize cache after cleanup: {}", reloaded.error());
  co_return fmt::format("Smart cleanup completed: {} tokens deleted, {} remaining", cleaned->deleted,
                        cleaned->remaining);
}

}  // namespace quorvel::radar
