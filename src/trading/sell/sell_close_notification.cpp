// The trade-closed message of one trade: read back, its figures and the
// statistics of its mode, then handed to the notifier.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "database/debug_text.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "notifications/global_trading_stats.hpp"
#include "notifications/notify_trade_closed.hpp"
#include "runtime/synced_clock.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "utils/log_text.hpp"

namespace quorvel::trading {
namespace {

// Shares its logger name with sell_heartbeat.cpp, so a log filter on that name catches both.
const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

constexpr const char* kSeparator = "📱 [SELL-ENGINE-TELEGRAM] ════════════════════════════════════════";
constexpr std::int64_t kMsPerMinute = 60'000;

// Whole minutes from open to close (or to `now_ms` while there is no close
// date), truncated toward zero.
std::int64_t duration_minutes(const records::TradeRecord& trade, std::int64_t now_ms) {
  // 150,000 ms between the two dates gives 2 minutes, and 59,999 ms gives 0.
  return (trade.closeDate.value_or(now_ms) - trade.openDate) / kMsPerMinute;
}

notifications::TradeClosedNotification closed_trade_notification(const records::TradeRecord& trade,
                                                                 std::int64_t now_ms) {
  notifications::TradeClosedNotification n;
  n.trade_id = trade.id;
  n.token_symbol = trade.symbol;
  n.token_name = trade.name;
  n.mint = trade.mint;
  n.close_reason = trade.close_reason.value_or("Unknown");
  n.strategy = trade.strategy.value_or("Unknown");
  n.mode = trade.mode;
  n.buy_price = trade.buyPrice;
  // A trade without a stored sell price is reported with an exit of 0.
  n.sell_price = trade.sellPrice.value_or(0.0);
  n.amount_sol = trade.amountSOL;
  // Derived from the investment and the result, not read from the trade's sold total: 0.5 SOL
  // invested with a pnl of -0.1 gives 0.4 received.
  n.sol_received = trade.amountSOL + trade.pnl;
  n.pnl_sol = trade.pnl;
  // The same helper and inputs as the percentage logged by send_close_notification; change both
  // together or the log and the message will disagree.
  n.pnl_percent = notifications::pnl_percent_of(trade.pnl, trade.amountSOL);
  n.duration_minutes = duration_minutes(trade, now_ms);
  n.total_fees_sol = trade.total_fees_sol;
  return n;
}

}  // namespace

// Reads the trade by id, so the close must be stored before this is called. The pool is taken by
// reference and used again after the first suspension, so the caller has to keep it alive until
// the task ends; the id is held by value. A failure at any step ends the task with no later step
// run.
runtime::Task<runtime::Status> IndividualSellEngine::send_close_notification(const database::DatabasePool& db_pool,
                                                                    std::string trade_id) {
  kLog.info("{}", kSeparator);
  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Starting notification process for trade: {}", trade_id);
  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Step 1: Fetching trade from database...");
  const runtime::Result<std::optional<records::TradeRecord>> read = co_await db_pool.get_trade_by_id(trade_id);
  if (!read.ok()) {
    kLog.error("❌ [SELL-ENGINE-TELEGRAM] Failed to get trade from DB: {}", read.error());
    co_return runtime::Status::failure("Failed to get trade: " + read.error());
  }
  // A successful read can still hold no row. That is a failure of its own, with a text different
  // from a failed read.
  if (!read->has_value()) {
    kLog.error("❌ [SELL-ENGINE-TELEGRAM] Trade not found in DB: {}", trade_id);
    co_return runtime::Status::failure("Trade not found: " + trade_id);
  }
  // A reference into `read`, which therefore has to live, unmoved, until the end of the coroutine.
  const records::TradeRecord& trade = **read;
  kLog.info("✅ [SELL-ENGINE-TELEGRAM] Trade retrieved: {} - {} (status: {})", trade.id, trade.symbol, trade.status);
  // Skipping returns the same status as a sent message, so a caller cannot tell the two apart
  // except by the log.
  if (trade.status != "closed") {
    kLog.warn("⚠️ [SELL-ENGINE-TELEGRAM] Trade status is '{}', not 'closed' - skipping notification", trade.status);
    co_return runtime::Status{};
  }

  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Step 2: Calculating trade metrics...");
  // Taken once and used for both the log line and the message, so a trade without a close date
  // shows the same duration in both.
  const std::int64_t now_ms = runtime::synced_now_ms();
  const double pnl_percent = notifications::pnl_percent_of(trade.pnl, trade.amountSOL);
  kLog.info("✅ [SELL-ENGINE-TELEGRAM] P&L: {:.4f} SOL ({:.2f}%), Duration: {}min", trade.pnl, pnl_percent,
            duration_minutes(trade, now_ms));

  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Step 3: Calculating global stats for mode '{}'...", trade.mode);
  // Only the mode is passed, so the statistics cover that mode and not this trade alone. If they
  // fail, no message goes out, even though the trade's own figures are ready.
  const runtime::Result<notifications::GlobalTradingStats> stats =
      co_await notifications::calculate_global_stats(db_pool, trade.mode);
  if (!stats.ok()) {
    kLog.error("❌ [SELL-ENGINE-TELEGRAM] Failed to calculate global stats: {}", stats.error());
    co_return runtime::Status::failure("Failed to calculate global stats: " + stats.error());
  }
  kLog.info("✅ [SELL-ENGINE-TELEGRAM] Global stats ({}): {} total trades, {:.2f}% win rate, {:.4f} SOL total P&L",
            trade.mode, stats->total_trades, stats->win_rate, stats->total_pnl_sol);

  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Step 4: Creating notification object...");
  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Trade data - buy_price: {:.10f}, sell_price: {}, total_fees_sol: {:.9f}",
            trade.buyPrice, database::debug_optional_number(trade.sellPrice), trade.total_fees_sol);
  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Trade data - amount_sol: {:.9f}, total_sold_sol: {:.9f}, pnl: {:.9f}",
            trade.amountSOL, trade.total_sold_sol, trade.pnl);
  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Trade data - close_reason from DB: {}", utils::debug_optional(trade.close_reason));

  notifications::TradeClosedNotification notification = closed_trade_notification(trade, now_ms);
  kLog.info("✅ [SELL-ENGINE-TELEGRAM] Notification object created for {} - Entry: ${:.10f}, Exit: ${:.10f}",
            notification.token_symbol, notification.buy_price, notification.sell_price);
  kLog.info("✅ [SELL-ENGINE-TELEGRAM] SOL values - Invested: {:.9f}, Received: {:.9f}, Fees: {:.9f}",
            notification.amount_sol, notification.sol_received, notification.total_fees_sol);

  kLog.info("📱 [SELL-ENGINE-TELEGRAM] Step 5: Calling notify_trade_closed...");
  // The notification is moved away and must not be read after this call. An error from the
  // notifier is handed to the caller unchanged.
  const runtime::Status sent = co_await notifications::notify_trade_closed(std::move(notification), *stats);
  if (!sent.ok()) {
    kLog.error("❌ [SELL-ENGINE-TELEGRAM] notify_trade_closed returned error: {}", sent.error());
    co_return sent;
  }
  kLog.info("✅ [SELL-ENGINE-TELEGRAM] Trade notification completed successfully");
  kLog.info("{}", kSeparator);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
