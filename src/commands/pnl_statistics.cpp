/*
 * Computes profit figures from the stored trades at request time and registers the commands that
 * answer them. The live totals are summed in SQL, while the accuracy figures recompute closed
 * trades from their two raw swap answers and compare the result with the stored percentage. The
 * queries here need the database pool, and a command ends with an error when there is none. A
 * closed trade whose swap answers are absent or unreadable is not an error: it is counted apart or
 * answered with its estimate alone.
 */
#include "commands/pnl_statistics.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app_access/shared_access.hpp"
#include "commands/handler_frame.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/synced_clock.hpp"
#include "stats/unified_stats_command.hpp"
#include "swap/exact_pnl.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

constexpr const char* kDatabaseNotInitialized = "Database not initialized";

// A partial trade's realised share is in realized_pnl alone: its net_pnl
// stays at the column's 0.0 until the trade closes, and its pnl holds that
// share beside the open one, so only the rest of it is unrealised.
constexpr database::ConstantSql kRealizedTotals =
    "SELECT COALESCE(SUM(CASE WHEN status = 'closed' THEN COALESCE(net_pnl, realized_pnl, 0) ELSE 0 END), 0) "
    "AS closed_trades_pnl, "
    "COALESCE(SUM(CASE WHEN status = 'partial' THEN COALESCE(realized_pnl, 0) ELSE 0 END), 0) "
    "AS partial_trades_realized_pnl FROM trades";
// A partial trade with pnl 0.5 and realized_pnl 0.3 adds 0.2, as 0.3 is already in the realised
// total; an open trade adds its whole pnl. SUM over no rows is NULL, which the outer COALESCE
// turns into 0.
constexpr database::ConstantSql kUnrealizedTotal =
    "SELECT COALESCE(SUM(CASE WHEN status = 'partial' THEN pnl - COALESCE(realized_pnl, 0) ELSE pnl END), 0) "
    "AS total_unrealized_pnl FROM trades WHERE status IN ('open', 'partial')";

// A member of the first row as a number; missing or not a number counts 0.
double first_row_number(const std::vector<json>& rows, const char* key) {
  if (rows.empty()) return 0.0;
  const auto it = rows.front().find(key);
  if (it == rows.front().end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

}  // namespace

runtime::Task<runtime::Result<json>> get_live_pnl_stats() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<json>::failure("Database not available");
  const runtime::Result<std::vector<json>> realized = co_await pool->execute_custom_query(kRealizedTotals, {});
  if (!realized.ok()) co_return runtime::Result<json>::failure(realized.error());
  // The two statuses are disjoint, so no trade is in both terms. A closed net_pnl of 1.2 and a
  // partial realised 0.3 give 1.5; with 0.2 unrealised the total_pnl below is 1.7.
  const double realized_total = first_row_number(*realized, "closed_trades_pnl") +
                                first_row_number(*realized, "partial_trades_realized_pnl");
  const runtime::Result<std::vector<json>> unrealized = co_await pool->execute_custom_query(kUnrealizedTotal, {});
  if (!unrealized.ok()) co_return runtime::Result<json>::failure(unrealized.error());
  const double unrealized_total = first_row_number(*unrealized, "total_unrealized_pnl");
  co_return json{{"total_realized_pnl", realized_total},
                 {"total_unrealized_pnl", unrealized_total},
                 {"total_pnl", realized_total + unrealized_total},
                 {"timestamp", runtime::synced_now_ms()}};
}

runtime::Task<runtime::Result<json>> analyze_pnl_accuracy() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<json>::failure(kDatabaseNotInitialized);
  const runtime::Result<database::TradeList> trades = co_await pool->list_trades();
  if (!trades.ok()) co_return runtime::Result<json>::failure("Failed to list trades: " + trades.error());
  std::int64_t closed = 0;
  std::int64_t with_exact = 0;
  double sum = 0.0;
  double largest = 0.0;
  std::string largest_id;
  for (const records::TradeRecord& trade : *trades) {
    if (trade.status != "closed") continue;
    ++closed;
    // Already counted as closed, so a trade skipped here or by the failed calculation below ends
    // up in without_exact_data.
    if (!trade.buy_response_raw || !trade.sell_response_raw) continue;
    const auto exact = swap::calculate_exact_pnl(*trade.buy_response_raw, *trade.sell_response_raw);
    if (!exact.ok()) continue;
    ++with_exact;
    // Absolute, so that deviations in opposite directions do not cancel out: +2 and -4 points
    // average 3, not -1.
    const double difference = std::abs(exact->second - trade.changePct);
    sum += difference;
    // Strictly greater: the first trade of a tie keeps its id, and the id stays empty when no
    // difference is above 0.
    if (difference > largest) {
      largest = difference;
      largest_id = trade.id;
    }
  }
  // The average divides by the trades that could be compared, not by the closed ones, and is 0
  // when there were none.
  co_return json{{"total_closed_trades", closed},
                 {"with_exact_data", with_exact},
                 {"without_exact_data", closed - with_exact},
                 {"average_difference_pct", with_exact == 0 ? 0.0 : sum / static_cast<double>(with_exact)},
                 {"max_difference_pct", largest},
                 {"max_difference_trade_id", largest_id}};
}

runtime::Task<runtime::Result<swap::ExactPnlResult>> get_exact_pnl_for_trade(std::string trade_id) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<swap::ExactPnlResult>::failure(kDatabaseNotInitialized);
  const runtime::Result<std::optional<records::TradeRecord>> found = co_await pool->get_trade_by_id(trade_id);
  if (!found.ok()) co_return runtime::Result<swap::ExactPnlResult>::failure("Failed to get trade: " + found.error());
  if (!found->has_value()) co_return runtime::Result<swap::ExactPnlResult>::failure("Trade not found");
  // Refers into `found`, which therefore has to live until the last use of `trade`.
  const records::TradeRecord& trade = **found;
  if (trade.status != "closed") co_return runtime::Result<swap::ExactPnlResult>::failure("Trade is not closed yet");

  // The estimates are filled in first because the two early returns below answer this same record
  // without exact figures.
  swap::ExactPnlResult result;
  result.trade_id = trade_id;
  result.estimated_pnl_sol = trade.pnl;
  result.estimated_pnl_pct = trade.changePct;
  // Only the console lines use this form; the lookup and the answer keep the id as given.
  const std::string shown_id = utils::printable(trade_id);
  if (!trade.buy_response_raw || !trade.sell_response_raw) {
    utils::print_console("⚠️ [EXACT-PNL] Trade {} missing Jupiter responses (buy={}, sell={})", shown_id,
                         trade.buy_response_raw.has_value(), trade.sell_response_raw.has_value());
    co_return result;
  }
  const auto exact = swap::calculate_exact_pnl(*trade.buy_response_raw, *trade.sell_response_raw);
  if (!exact.ok()) {
    utils::print_console("⚠️ [EXACT-PNL] Failed to calculate exact P&L for {}: {}", shown_id,
                         utils::printable(exact.error()));
    co_return result;
  }
  const auto [exact_sol, exact_pct] = *exact;
  result.has_exact_data = true;
  result.exact_pnl_sol = exact_sol;
  result.exact_pnl_pct = exact_pct;
  result.difference_pct = swap::pnl_difference_pct(exact_pct, trade.changePct);
  // Each amount is parsed on its own: one that cannot be read keeps its initial value and does not
  // undo the exact figures set above.
  if (const auto spent = swap::parse_buy_sol_spent(*trade.buy_response_raw); spent.ok()) result.sol_spent = *spent;
  if (const auto received = swap::parse_sell_sol_received(*trade.sell_response_raw); received.ok()) {
    result.sol_received = *received;
  }
  utils::print_console("📊 [EXACT-PNL] Trade {}: Exact={}% vs Estimated={}% (diff: {}%)", shown_id, exact_pct,
                       trade.changePct, *result.difference_pct);
  co_return result;
}

// The `tradeId` text is read from the payload before the body runs; the two other commands defined
// here take no arguments.
void add_pnl_statistics_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("get_unified_stats", commands::command(stats::get_unified_stats));
  dispatcher.add("get_live_pnl_stats", commands::command(get_live_pnl_stats));
  dispatcher.add("analyze_pnl_accuracy", commands::command(analyze_pnl_accuracy));
  dispatcher.add("get_exact_pnl_for_trade", commands::command(get_exact_pnl_for_trade, arg<std::string>("tradeId")));
}

}  // namespace quorvel::commands
