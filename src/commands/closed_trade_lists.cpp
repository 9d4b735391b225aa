/*
 * Answers the trade views' questions by passing them to the database pool. Every call fetches the
 * pool afresh and holds it until its query is done. The closed count and the paginated list first
 * look up the stored trading mode and filter by it, while the plain closed list takes no mode and
 * the statistics take theirs from the caller. Nothing is written or remembered between calls.
 */
#include "commands/closed_trade_lists.hpp"

#include <memory>
#include <utility>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kDatabaseNotAvailable = "Database not available";
constexpr std::uint64_t kRecentClosedTrades = 100;

// The stored trading mode as it is written; "simulation" without a row.
runtime::Task<runtime::Result<std::string>> current_trading_mode(const database::DatabasePool& pool) {
  const auto stored = co_await pool.get_global_trading_config();
  // The error is wrapped again because the configuration result and the text result are different
  // types. A failed read is not treated as a missing row, so it never falls back to "simulation".
  if (!stored.ok()) co_return runtime::Error{stored.error()};
  co_return stored->has_value() ? (*stored)->trading_mode : std::string("simulation");
}

}  // namespace

runtime::Task<runtime::Result<TradeRecords>> get_closed_trades() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kDatabaseNotAvailable);
  // Page 0 with a size of 100 asks for the first page alone; the trading mode plays no part here.
  runtime::Result<TradeRecords> trades = co_await pool->get_closed_trades_paginated(0, kRecentClosedTrades);
  // The size can be read only from a successful result; a failure skips the log and is returned as
  // it is.
  if (trades.ok()) kLog.info("📊 [GET-CLOSED-TRADES] Returning {} closed trades", trades->size());
  co_return trades;
}

runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kDatabaseNotAvailable);
  const runtime::Result<std::string> mode = co_await current_trading_mode(*pool);
  if (!mode.ok()) co_return runtime::Error{mode.error()};
  utils::print_console("📊 [GET-CLOSED-TRADES-COUNT] Current trading mode from DB: {}", utils::printable(*mode));
  // The mode is looked up again on each call, so this count matches the paginated list only while
  // the stored mode stays the same.
  co_return co_await pool->get_closed_trades_count_by_mode(*mode);
}

runtime::Task<runtime::Result<TradeRecords>> get_closed_trades_paginated(std::uint64_t page, std::uint64_t page_size) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kDatabaseNotAvailable);
  const runtime::Result<std::string> mode = co_await current_trading_mode(*pool);
  if (!mode.ok()) co_return runtime::Error{mode.error()};
  utils::print_console("📊 [GET-CLOSED-TRADES-PAGINATED] Current trading mode from DB: {}", utils::printable(*mode));
  // Both numbers go to the pool unchecked. With pages counted from 0, page 2 at a size of 50 means
  // the 101st to the 150th trade.
  co_return co_await pool->get_closed_trades_paginated_by_mode(page, page_size, *mode);
}

runtime::Task<runtime::Result<TradeRecords>> get_trades_by_mint(std::string mint) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kDatabaseNotAvailable);
  co_return co_await pool->get_trades_by_mint(std::move(mint));
}

runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(std::string mint) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kDatabaseNotAvailable);
  co_return co_await pool->get_transactions_by_mint(std::move(mint));
}

runtime::Task<runtime::Result<database::TradeStats>> get_trade_stats(std::optional<std::string> mode) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error(kDatabaseNotAvailable);
  database::TradeStats stats;
  // This tests whether a mode was given, not whether it has text: an empty string is still passed
  // on as a filter.
  if (mode) {
    kLog.info("📊 [GET-TRADE-STATS] Fetching stats for mode: {}", utils::printable(*mode));
    runtime::Result<database::TradeStats> read = co_await pool->get_trade_stats_by_mode(*mode);
    if (!read.ok()) co_return read;
    stats = *read;
  } else {
    // This overload returns the statistics directly, not in a Result, so there is no status to
    // check.
    stats = co_await pool->get_trade_stats();
  }
  kLog.info("📊 [GET-TRADE-STATS] Retrieved stats: total={}, open={}, closed={}, wins={}, losses={}, win_rate={:.2f}%",
            stats.total, stats.openCount, stats.closedCount, stats.wins, stats.losses, stats.winRate);
  co_return stats;
}

}  // namespace quorvel::commands
