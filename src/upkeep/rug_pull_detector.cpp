/*
 * Periodically compares the current price of each stored token with its highest price and archives
 * those that collapsed. A pass has two phases: classify_token judges all tokens first, then the
 * detections are archived one by one, which deletes their rows. Classification only reads from the
 * database and yields nothing when the trades or prices cannot be read. An atomic flag keeps the
 * starter from launching a second task.
 */
#include "upkeep/rug_pull_detector.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "database/mint_text.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "upkeep/rug_pull_archive.hpp"

namespace quorvel::upkeep {
namespace {

using database::short_mint;

const logging::Logger kLog{"quorvel_v2_lib::rug_pull_detector"};

constexpr auto kWarmUp = std::chrono::seconds(120);
constexpr auto kPeriod = std::chrono::seconds(30);
// The drop limits are negative percentages tested with a strict less-than, so a drop of exactly 80
// percent is not yet a crash.
constexpr double kCrashDrop = -80.0;
constexpr std::int64_t kCrashPeakMinutes = 5;
// Used when the time of the peak cannot be read. It lies above kCrashPeakMinutes, so an unknown
// peak cannot count as a violent crash.
constexpr std::int64_t kUnknownPeakMinutes = 999;
constexpr double kCollapseDrop = -90.0;
constexpr double kDumpDrop = -95.0;
constexpr std::int64_t kDevSaleMinutes = 10;
constexpr const char* kNoSymbol = "???";

std::atomic<bool> RUG_DETECTOR_STARTED{false};

}  // namespace

void start_rug_pull_detector() {
  bool expected = false;
  // Test and set in one atomic step, so simultaneous callers spawn one task between them.
  if (!RUG_DETECTOR_STARTED.compare_exchange_strong(expected, true)) {
    kLog.info("ℹ️ [RUG-DETECTOR] Already started");
    return;
  }
  kLog.info("🚨 [RUG-DETECTOR] Starting rug pull detection system");
  runtime::spawn(run_rug_pull_detector());
}

runtime::Task<void> run_rug_pull_detector() {
  co_await runtime::sleep_for(kWarmUp);
  kLog.info("✅ [RUG-DETECTOR] Starting detection after 2min warmup");
  runtime::Interval ticks(kPeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await ticks.tick();
    // Awaiting the pass keeps a slow one from overlapping with the next.
    co_await run_rug_pull_pass();
  }
}

runtime::Task<std::optional<RugPullDetection>> classify_token(const database::DatabasePool& pool,
                                                              const database::TokenMetadata& token,
                                                              std::int64_t now) {
  const std::string& mint = token.mint;
  const auto trades = co_await pool.get_open_trades_for_mint(mint);
  // A failed lookup counts as an open trade, so the token is left alone when its trades are
  // unknown.
  if (!trades.ok() || !trades->empty()) co_return std::nullopt;
  const auto stats = co_await pool.get_token_price_stats(mint);
  if (!stats.ok() || !*stats) co_return std::nullopt;
  const double current = (*stats)->current_price;
  const double max = (*stats)->max_price;
  // Written as a negation so that a NaN maximum is rejected along with zero and negative ones,
  // which protects the division below. A current price of zero is accepted and gives a drop of
  // -100.
  if (!(max > 0.0) || current < 0.0) co_return std::nullopt;

  // With a maximum of 0.002 and a current price of 0.0003 this is -85: below the crash limit but
  // not the collapse limit, so the token is a rug pull only if its peak is under five minutes old.
  const double drop = (current - max) / max * 100.0;
  const std::string_view token_name = short_mint(mint);
  std::optional<RugPullType> kind;
  // The tests run in turn whatever the earlier ones found; the last kind wins.
  if (drop < kCrashDrop) {
    const auto peak = co_await pool.get_time_since_price_peak(mint, max);
    const std::int64_t minutes = peak.ok() && *peak ? **peak : kUnknownPeakMinutes;
    if (minutes < kCrashPeakMinutes) {
      kind = RugPullType::ViolentCrash;
      kLog.info("🚨 [RUG-DETECTED] {} - VIOLENT CRASH: {:.1f}% drop in {}min (${:.8f} → ${:.8f})", token_name,
                std::fabs(drop), minutes, max, current);
    }
  }
  // Replaces an earlier ViolentCrash: a drop of 92 percent two minutes after the peak logs both
  // lines and ends as TotalCollapse.
  if (drop < kCollapseDrop) {
    kind = RugPullType::TotalCollapse;
    kLog.info("🚨 [RUG-DETECTED] {} - TOTAL COLLAPSE: {:.1f}% drop (${:.8f} → ${:.8f})", token_name, std::fabs(drop),
              max, current);
  }
  // Any drop this deep is already a TotalCollapse, so a missing developer address or a failed
  // lookup leaves that kind standing.
  if (drop < kDumpDrop && token.dev_address) {
    const auto sold = co_await pool.check_dev_sold(mint, *token.dev_address, kDevSaleMinutes);
    if (sold.ok() && *sold) {
      kind = RugPullType::DevDump;
      kLog.info("🚨 [RUG-DETECTED] {} - DEV DUMP: {:.1f}% drop + dev sold (${:.8f} → ${:.8f})", token_name,
                std::fabs(drop), max, current);
    }
  }
  if (!kind) co_return std::nullopt;
  co_return RugPullDetection{mint, token.symbol.value_or(kNoSymbol), drop, max, current, now, *kind};
}

runtime::Task<void> run_rug_pull_pass() {
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) {
    kLog.warn("❌ [RUG-DETECTOR] No database pool available");
    co_return;
  }
  // Taken once before the query; it becomes detected_at in every detection of this pass.
  const std::int64_t now = runtime::synced_now_ms();
  const auto tokens = co_await pool->get_all_token_metadata();
  if (!tokens.ok()) {
    kLog.warn("❌ [RUG-DETECTOR] Failed to fetch tokens: {}", tokens.error());
    co_return;
  }
  // Detections are collected first, so no token is deleted while others are still being
  // classified.
  std::vector<RugPullDetection> detections;
  for (const auto& token : *tokens) {
    auto detection = co_await classify_token(*pool, token, now);
    if (detection) detections.push_back(std::move(*detection));
  }
  if (detections.empty()) co_return;
  kLog.info("📦 [RUG-ARCHIVE] Archiving {} rug pulls...", detections.size());
  for (const auto& detection : detections) {
    const runtime::Status archived = co_await archive_rug_pulls(detection, *pool);
    // One failure does not stop the remaining detections; a token whose rows are still there is
    // judged again in the next pass.
    if (!archived.ok()) {
      kLog.warn("❌ [RUG-ARCHIVE] Failed to archive {}: {}", short_mint(detection.mint), archived.error());
    }
  }
}

}  // namespace quorvel::upkeep
