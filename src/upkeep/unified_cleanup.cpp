/*
 * Removes tokens from the cache that are old, weak or inactive, while keeping those with open
 * trades. A run fixes the current time and the app start once, then walks the tracked mints under
 * a read lock and asks decide_token_cleanup about each one that has cached data and no open trade.
 * Reasons are collected during the scan, and the removals follow after the lock is released. The
 * decision itself depends only on its arguments, and the first rule that matches settles it.
 */
#include "upkeep/unified_cleanup.hpp"

#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "app_access/state.hpp"
#include "cache/token_cache.hpp"
#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "database/mint_text.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::upkeep {
namespace {

namespace fs = std::filesystem;
using database::short_mint;

const logging::Logger kLog{"quorvel_v2_lib::unified_cleanup"};

constexpr std::int64_t kMinuteMs = 60'000;
// Used when no start time was recorded. One minute is below the five that the
// inactive-before-start rule asks for, so that rule cannot fire on an assumed start.
constexpr std::int64_t kAssumedRunningMs = 60'000;
constexpr std::int64_t kInactiveBeforeStartMs = 660'000;
constexpr std::int64_t kRunningBeforeStartRuleMs = 300'000;
constexpr std::int64_t kRecentActivityMinutes = 5;
constexpr double kGoodScore = 7.0;
constexpr double kHighVolume = 50'000.0;

// Whole minutes, rounded down: 119999 ms gives 1. A time stamp that is not earlier gives 0 and not
// a negative span, so a time ahead of the clock reads as just now.
std::int64_t minutes_before(std::int64_t later, std::int64_t earlier) {
  return earlier < later ? (later - earlier) / kMinuteMs : 0;
}

const char* type_name(CleanupType type) {
  return type == CleanupType::OnStartup ? "OnStartup" : "Periodic";
}

// The last activity, reported only; each miss falls back to now.
std::int64_t read_last_activity() {
  const runtime::Result<fs::path> dir = unified_cleanup_config_dir();
  if (!dir.ok()) return runtime::synced_now_ms();
  const fs::path file = *dir / "last_activity.txt";
  std::error_code ec;
  (void)fs::status(file, ec);
  if (ec || !fs::exists(file, ec)) {
    kLog.info("📄 last_activity.txt not found, using current time");
    return runtime::synced_now_ms();
  }
  const runtime::Result<std::string> text = config::read_file(file);
  if (!text.ok()) {
    kLog.info("📄 Error reading last_activity.txt: {}, using current time", text.error());
    return runtime::synced_now_ms();
  }
  // Trimming lets a file that ends in a newline still parse.
  const runtime::Result<std::int64_t> value = utils::parse_i64(utils::trim(*text));
  if (!value.ok()) {
    kLog.info("📄 Invalid timestamp in last_activity.txt, using current time");
    return runtime::synced_now_ms();
  }
  kLog.info("📖 Read last activity time: {}", *value);
  return *value;
}

}  // namespace

// Returns the reason for removal, or nullopt to keep the token. The order of the rules matters,
// since an early return hides all the later ones.
std::optional<std::string> decide_token_cleanup(const records::TokenData& token, const upkeep::CleanupRules& rules,
                                                std::int64_t now, std::int64_t app_start) {
  const std::string_view name = short_mint(token.mint);
  const std::int64_t inactive = minutes_before(now, token.last_transaction);
  // Without a known first transaction the age is 0, so the token counts as new and any positive
  // minimum age protects it.
  const std::int64_t age = token.first_transaction >= 1 ? minutes_before(now, token.first_transaction) : 0;
  const std::int64_t running = (now - app_start) / kMinuteMs;
  const std::int64_t inactive_before_start = minutes_before(app_start, token.last_transaction);
  const double score = token.comprehensive_score;
  const double change = token.price_change_total;

  // Comes before the age and grace checks and so overrides both. It needs 11 minutes of silence
  // before the start and 5 minutes of running, which gives a token time to show new activity
  // first. That activity moves last_transaction past the start and the rule no longer matches.
  if (app_start - token.last_transaction >= kInactiveBeforeStartMs && now - app_start >= kRunningBeforeStartRuleMs) {
    kLog.info("💀 Token {} marked for removal: Already inactive {}m before app start (> 10m) - app running {}m", name,
              inactive_before_start, running);
    return fmt::format("Already inactive {}m before app start", inactive_before_start);
  }
  if (age < rules.min_age_before_cleanup_minutes) {
    kLog.info("🛡️ Token {} protected by age: {}m < {}m", name, age, rules.min_age_before_cleanup_minutes);
    return std::nullopt;
  }
  if (running < rules.app_startup_grace_period_minutes) {
    kLog.info("🛡️ Token {} protected by app startup grace: {}m < {}m", name, running,
              rules.app_startup_grace_period_minutes);
    return std::nullopt;
  }
  if (score < rules.min_score_threshold) {
    // A low score is settled here either way: with activity in the last 5 minutes the token is
    // kept, and its price drop is not looked at.
    if (inactive > kRecentActivityMinutes) {
      kLog.info(" 💀 Token {} marked for removal: Score {:.1f} < {:.1f} AND inactive {}m", name, score,
                rules.min_score_threshold, inactive);
      return fmt::format("Score too low: {:.1f} < {:.1f} (inactive {}m)", score, rules.min_score_threshold, inactive);
    }
    kLog.info(" \uFE0F Token {} protected despite low score: Recent activity ({}m ago)", name, inactive);
    return std::nullopt;
  }
  // Both values are signed, so a drop limit is a negative number: with -30, a change of -45
  // removes the token and -20 does not.
  if (change < rules.max_price_drop_percent) {
    kLog.info("💀 Token {} marked for removal: Price drop {:.1f}% < {:.1f}%", name, change,
              rules.max_price_drop_percent);
    return fmt::format("Price drop too severe: {:.1f}% < {:.1f}%", change, rules.max_price_drop_percent);
  }
  if (inactive > rules.max_inactive_minutes) {
    // A good score buys two more minutes. With a limit of 10 and a score of 7.5, a token inactive
    // for 12 minutes is kept, and at 13 this exception no longer applies.
    if (score >= kGoodScore && inactive <= rules.max_inactive_minutes + 2) {
      kLog.info("🛡️ Token {} protected by good score: Inactive {}m but score {:.1f}", name, inactive, score);
      return std::nullopt;
    }
    // High volume buys one more minute: with a limit of 10, a token inactive for 11 minutes is
    // kept and one at 12 is removed.
    if (token.total_volume > kHighVolume && inactive <= rules.max_inactive_minutes + 1) {
      kLog.info("🛡️ Token {} protected by high volume: Inactive {}m but volume {:.0f}", name, inactive,
                token.total_volume);
      return std::nullopt;
    }
    kLog.info("💀 Token {} marked for removal: Inactive {}m > {}m", name, inactive, rules.max_inactive_minutes);
    return fmt::format("Inactive too long: {}m > {}m", inactive, rules.max_inactive_minutes);
  }
  kLog.info("✅ Token {} kept: Score={:.1f}, Price={:.1f}%, Inactive={}m, Age={}m, InactiveBeforeApp={}m", name, score,
            change, inactive, age, inactive_before_start);
  return std::nullopt;
}

runtime::Task<runtime::Result<upkeep::CleanupResult>> run_unified_cleanup(upkeep::CleanupRules rules) {
  const runtime::Clock::time_point started = runtime::Clock::now();
  // Taken once, so all tokens of a run are judged against the same moment however long the scan
  // takes.
  const std::int64_t now = runtime::synced_now_ms();
  const std::int64_t* recorded_start = app_access::APP_INIT_TIME.get();
  const std::int64_t app_start = recorded_start ? *recorded_start : now - kAssumedRunningMs;
  // The file is read on a blocking thread. The value only goes into the log line below and has no
  // effect on the decisions.
  const std::int64_t last_activity = co_await runtime::spawn_blocking(&read_last_activity);
  kLog.info("🧹 [CLEANUP] Type: {}, Now: {}, LastActivity: {}, AppStart: {}", type_name(rules.cleanup_type), now,
            last_activity, app_start);

  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  // Without the database, open trades cannot be looked up, so the run fails before it touches any
  // token.
  if (!pool) co_return runtime::Result<upkeep::CleanupResult>::failure(
      "❌ No database pool available - ABORTING cleanup to protect open trades");

  upkeep::CleanupResult result;
  result.rules_used = rules;
  {
    // Held for the whole scan, so the tracked set does not change under it.
    auto tracked = co_await cache::TRACKED_MINTS.read();
    for (const auto& mint : *tracked) {
      const std::optional<records::TokenData> token = co_await cache::get_cached_token(mint);
      // A tracked mint without cached data has nothing to remove and is not counted as kept.
      if (!token) continue;
      const auto trades = co_await pool->get_open_trades_for_mint(mint);
      if (!trades.ok()) {
        kLog.warn("⚠️ [UNIFIED-CLEANUP] Failed to check open trades for token {} - SKIPPING for safety: {}",
                  short_mint(mint), trades.error());
      }
      // A failed lookup is treated like an open trade: the token stays, because its trades are
      // unknown.
      if (!trades.ok() || !trades->empty()) {
        kLog.info("🔒 [UNIFIED-CLEANUP] {} has open trades - PROTECTED from cleanup", short_mint(mint));
        ++result.tokens_kept;
        continue;
      }
      std::optional<std::string> reason = decide_token_cleanup(*token, rules, now, app_start);
      if (reason) {
        // Only noted here; the cache entry goes after the read guard has left its scope, so the
        // scan does not change what it is walking.
        result.removal_reasons.emplace_back(mint, std::move(*reason));
      } else {
        ++result.tokens_kept;
      }
    }
  }
  for (const auto& [mint, reason] : result.removal_reasons) {
    co_await cache::remove_cached_token(mint);
    kLog.info("🗑️ Removed token {} from cache: {}", mint, reason);
  }
  // The duration is measured with runtime::Clock, since synced time can jump when a time sync pass
  // stores a new offset.
  result.execution_time_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started).count());
  co_return result;
}

runtime::Result<fs::path> unified_cleanup_config_dir() { return config::get_config_dir(); }

}  // namespace quorvel::upkeep
