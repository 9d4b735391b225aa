/*
 * Turns a token's stored trades into chart data and registers the two chart commands with the
 * dispatcher. Both commands load the trades through one helper, pass on its error text, and
 * otherwise hand the trades to the stats functions for the calculation. Nothing is kept between
 * calls, so each request reads the database again.
 */
#include "commands/chart_commands.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "app_access/shared_access.hpp"
#include "commands/handler_frame.hpp"
#include "database/pool/database_pool.hpp"
#include "stats/timeframe.hpp"

namespace quorvel::commands {
namespace {

constexpr const char* kDatabaseNotAvailable = "Database not available";

using Transactions = std::vector<database::RawTransaction>;

// The token's 5,000 newest trades, oldest first.
runtime::Task<runtime::Result<Transactions>> stored_trades(const std::string& mint) {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<Transactions>::failure(kDatabaseNotAvailable);
  runtime::Result<Transactions> newest_first = co_await pool->get_transactions_by_mint(mint);
  // The pool gives the newest trade first, while the chart functions are handed the oldest first:
  // times 30, 20, 10 become 10, 20, 30. An empty list stays empty and is no error.
  if (newest_first.ok()) std::reverse(newest_first->begin(), newest_first->end());
  co_return newest_first;
}

}  // namespace

runtime::Task<runtime::Result<stats::ChartData>> get_chart_data(std::string mint, std::string timeframe,
                                                       std::optional<std::uint64_t> limit) {
  // The helper takes the mint by reference, so it must be awaited while this parameter lives and
  // before the mint is moved below.
  const runtime::Result<Transactions> transactions = co_await stored_trades(mint);
  if (!transactions.ok()) co_return runtime::Result<stats::ChartData>::failure(transactions.error());
  // The timeframe is read twice in this call and argument evaluation order is not fixed, so it
  // must not be moved as the mint is.
  co_return stats::chart_data(std::move(mint), timeframe, stats::parse_timeframe_seconds(timeframe), *transactions,
                              limit);
}

runtime::Task<runtime::Result<stats::LiveChartData>> get_live_chart_data(std::string mint) {
  const runtime::Result<Transactions> transactions = co_await stored_trades(mint);
  if (!transactions.ok()) co_return runtime::Result<stats::LiveChartData>::failure(transactions.error());
  co_return stats::live_chart_data(std::move(mint), *transactions);
}

void add_chart_commands(commands::Dispatcher& dispatcher) {
  using commands::arg;
  // The args follow the order and types of the function's parameters; change both together.
  dispatcher.add("get_chart_data", commands::command(get_chart_data, arg<std::string>("mint"),
                                                arg<std::string>("timeframe"),
                                                arg<std::optional<std::uint64_t>>("limit")));
  dispatcher.add("get_live_chart_data", commands::command(get_live_chart_data, arg<std::string>("mint")));
}

}  // namespace quorvel::commands
