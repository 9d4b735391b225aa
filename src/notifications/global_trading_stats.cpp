#include "notifications/global_trading_stats.hpp"

#include <fmt/format.h>

#include "app_access/shared_access.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::notifications {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::notifications::telegram"};

runtime::Task<double> sol_usd_price() {
  const auto handles = co_await app_access::get_pool_and_price_handles();
  if (!handles) {
    kLog.warn("Failed to get Binance WS for SOL price - using fallback");
    co_return kFallbackSolUsdPrice;
  }
  if (!handles->sol_price) co_return kFallbackSolUsdPrice;
  co_return co_await handles->sol_price->sol_usd_price();
}

// 0.0 can mean no manager, a failed snapshot or nothing available; of these the failed snapshot is
// logged.
runtime::Task<double> available_balance_sol() {
  const auto manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return 0.0;
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    kLog.warn("Failed to get balance snapshot for Telegram: {}", snapshot.error());
    co_return 0.0;
  }
  co_return snapshot->available_sol;
}

}  // namespace

GlobalTradingStats summarize_closed_trades(const std::vector<records::TradeRecord>& trades, const std::string& mode) {
  GlobalTradingStats stats;
  // These point into `trades`, which outlives them, so no record is copied.
  const records::TradeRecord* best = nullptr;
  const records::TradeRecord* worst = nullptr;
  for (const auto& trade : trades) {
    if (trade.mode != mode) continue;
    ++stats.total_trades;
    if (trade.pnl > 0.0) ++stats.winning_trades;
    stats.total_pnl_sol += trade.pnl;
    stats.total_fees_sol += trade.total_fees_sol;
    // The last of equal highest, the first of equal lowest.
    if (!best || trade.pnl >= best->pnl) best = &trade;
    if (!worst || trade.pnl < worst->pnl) worst = &trade;
  }
  // Leaves the other figures at their defaults. Past this point `total` is not zero and `best` and
  // `worst` are set.
  if (stats.total_trades == 0) return stats;
  const auto total = static_cast<double>(stats.total_trades);
  // A trade that broke even counts as losing. P&L of 0.5, 0 and -0.2 gives 1 winning, 2 losing, a
  // win rate of about 33.3 and an average of 0.1.
  stats.losing_trades = stats.total_trades - stats.winning_trades;
  stats.win_rate = static_cast<double>(stats.winning_trades) / total * 100.0;
  stats.avg_pnl_sol = stats.total_pnl_sol / total;
  stats.best_trade_pnl = best->pnl;
  stats.best_trade_pct = pnl_percent_of(best->pnl, best->amountSOL);
  stats.worst_trade_pnl = worst->pnl;
  stats.worst_trade_pct = pnl_percent_of(worst->pnl, worst->amountSOL);
  return stats;
}

runtime::Task<runtime::Result<GlobalTradingStats>> calculate_global_stats(const database::DatabasePool& pool, std::string mode) {
  utils::print_console_line(fmt::format("📊 [TELEGRAM-STATS] Calculating global stats for mode: {}", mode));
  const runtime::Result<database::TradeList> closed = co_await pool.get_closed_trades(std::nullopt);
  if (!closed.ok()) co_return runtime::Result<GlobalTradingStats>::failure("Failed to get trades: " + closed.error());
  GlobalTradingStats stats = summarize_closed_trades(*closed, mode);
  utils::print_console_line(
      fmt::format("📊 [TELEGRAM-STATS] Found {} closed trades in {} mode", stats.total_trades, mode));
  const double price = co_await sol_usd_price();
  // A total of 2 SOL at the fallback price of 150 gives 300 USD.
  stats.total_pnl_usd = stats.total_pnl_sol * price;
  stats.current_balance_sol = co_await available_balance_sol();
  co_return stats;
}

}  // namespace quorvel::notifications
