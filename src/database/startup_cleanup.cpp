#include <limits>

#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/mint_text.hpp"
#include "database/raw_trade_deletions.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "log/log.hpp"
#include "records/timestamps.hpp"
#include "runtime/synced_clock.hpp"

// Cleanups run once at start-up.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

}  // namespace

// Open trades whose token lost its metadata can no longer be priced: they are
// closed as removed.
runtime::Result<OrphanedTrades> Database::cleanup_orphaned_trades() {
  kLog.info("[STARTUP-CLEANUP] Starting orphaned trades cleanup...");
  // All mints are read before any trade changes: a failing step ends the
  // list, an unreadable mint is passed over. Only the prepare fails the call.
  auto orphans = sql::guard([&] {
    SQLite::Statement query(db_,
                            "SELECT DISTINCT t.mint FROM trades t LEFT JOIN tokens_metadata tm ON t.mint = tm.mint "
                            "WHERE t.status IN ('open', 'partial') AND tm.mint IS NULL");
    std::vector<std::string> mints;
    (void)sql::guard([&] {
      while (query.executeStep()) {
        if (auto mint = sql::text_column(query, 0)) mints.push_back(std::move(*mint));
      }
    });
    return mints;
  });
  if (!orphans) return runtime::make_error(orphans.error());

  const std::int64_t now = runtime::synced_now_ms();
  OrphanedTrades result;
  for (auto& mint : *orphans) {
    const std::string_view token = short_mint(mint);
    const auto closed = force_close_trades_token_removed(mint, now);
    if (!closed) {
      kLog.warn("[STARTUP-CLEANUP] Failed to close trades for token {}: {}", token, closed.error());
    } else if (*closed > 0) {
      kLog.info("[STARTUP-CLEANUP] Auto-closed {} trades for orphaned token: {}", *closed, token);
      result.closed += *closed;
      result.mints.push_back(std::move(mint));
    }
  }
  if (result.closed == 0) {
    kLog.info("[STARTUP-CLEANUP] No orphaned trades found - all open trades have valid tokens");
  } else {
    kLog.info("[STARTUP-CLEANUP] Successfully closed {} orphaned trades across {} tokens", result.closed,
              result.mints.size());
  }
  return result;
}

// Tokens fetched before the last activity (or an hour ago, with none
// recorded) that never traded; metadata times are milliseconds, so only
// `fetched_at` is compared. Tokens with open or partial trades stay.
runtime::Result<std::uint64_t> Database::cleanup_tokens_without_history() {
  const auto last_activity = records::read_last_activity();
  if (!last_activity) return std::uint64_t{0};
  const std::int64_t base = last_activity->value_or(runtime::synced_now_ms() - kHourMs);
  const std::int64_t threshold =
      base > std::numeric_limits<std::int64_t>::max() - kMinuteMs ? std::numeric_limits<std::int64_t>::max()
                                                                   : base + kMinuteMs;

  auto silent = sql::guard([&] {
    SQLite::Statement query(db_,
                            "SELECT tm.mint FROM tokens_metadata tm LEFT JOIN raw_transactions rt ON tm.mint = rt.mint "
                            "WHERE rt.mint IS NULL AND tm.fetched_at < ?1 AND tm.mint NOT IN "
                            "(SELECT mint FROM trades WHERE status IN ('open', 'partial')) ORDER BY tm.fetched_at ASC");
    query.bind(1, threshold);
    return text_rows(query);
  });
  if (!silent) return runtime::make_error(silent.error());

  std::uint64_t deleted = 0;
  RawTradeDeletion deletion;
  for (const auto& mint : *silent) {
    deletion.removed(run_for_mint(db_, "DELETE FROM raw_transactions WHERE mint = ?1", mint).value_or(0));
    const auto removed = run_for_mint(db_, "DELETE FROM tokens_metadata WHERE mint = ?1", mint);
    if (removed && *removed > 0) ++deleted;
  }
  return deleted;
}

}  // namespace quorvel::database
