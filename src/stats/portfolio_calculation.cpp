/*
 * Builds the portfolio statistics from SQL aggregates over the trades table and from a pass in
 * memory over the closed trades. Most aggregate reads end the calculation with their error text,
 * while the unrealised sum, the fees, the balances and the token metadata fall back to a
 * substitute value. The initial balance has to be known before the drawdown and the curve, because
 * both start from it. The curve turns the closed trades round to oldest first, adds up their
 * profits and yields one point per trade that has a close date. The helpers that read a row turn
 * missing or null columns into zero, so an empty table gives zeros and no error.
 */
#include "stats/portfolio_calculation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "records/trade_close_order.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::stats {

using database::ConstantSql;
using database::TradeList;
using records::TradeRecord;
using nlohmann::json;

namespace {

// The sums have no COALESCE, so an empty table gives NULL for them, which integer_of reads as 0.
// Rows with a status other than these three count in total_trades alone.
constexpr ConstantSql kCountsSql =
    "SELECT COUNT(*) as total_trades, SUM(CASE WHEN status = 'open' THEN 1 ELSE 0 END) as open_trades, "
    "SUM(CASE WHEN status = 'partial' THEN 1 ELSE 0 END) as partial_trades, "
    "SUM(CASE WHEN status = 'closed' THEN 1 ELSE 0 END) as closed_trades FROM trades";

// net_pnl holds 0.0 on rows whose closing path never wrote it (a token that
// went, an inactive radar entry): there the plain pnl is the figure.
constexpr ConstantSql kPnlSumsSql =
    "SELECT COALESCE(SUM(CASE WHEN status = 'closed' THEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) "
    "ELSE 0 END), 0) as closed_trades_pnl, "
    "COALESCE(SUM(CASE WHEN status = 'partial' THEN realized_pnl ELSE 0 END), 0) as partial_trades_realized_pnl, "
    "COALESCE(SUM(CASE WHEN status = 'open' THEN COALESCE(NULLIF(net_pnl, 0.0), pnl) ELSE 0 END), 0) "
    "as open_unrealized_pnl, "
    "COALESCE(SUM(CASE WHEN status = 'partial' THEN (COALESCE(NULLIF(net_pnl, 0.0), pnl) - realized_pnl) ELSE 0 END), 0) "
    "as partial_unrealized_pnl, "
    "COALESCE(SUM(amount_sol), 0) as total_volume_sol FROM trades";

// A closed trade's result is final_pnl, else a net_pnl other than zero, else pnl. A result of zero
// is neither win nor loss, and AVG skips the NULL of a CASE without ELSE, so each average divides
// by its own trades. Results of 3, -1 and 0 give one win, one loss, gross_profit 3, gross_loss 1
// (made positive by ABS), avg_win 3 and avg_loss -1.
constexpr ConstantSql kWinsLossesSql =
    "SELECT COUNT(CASE WHEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) > 0 THEN 1 END) as wins, "
    "COUNT(CASE WHEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) < 0 THEN 1 END) as losses, "
    "COALESCE(SUM(CASE WHEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) > 0 "
    "THEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) ELSE 0 END), 0) as gross_profit, "
    "COALESCE(SUM(CASE WHEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) < 0 "
    "THEN ABS(COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl))) ELSE 0 END), 0) as gross_loss, "
    "COALESCE(AVG(CASE WHEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) > 0 "
    "THEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) END), 0) as avg_win, "
    "COALESCE(AVG(CASE WHEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) < 0 "
    "THEN COALESCE(final_pnl, COALESCE(NULLIF(net_pnl, 0.0), pnl)) END), 0) as avg_loss "
    "FROM trades WHERE status = 'closed'";

// Dates are in milliseconds; the floating divisor keeps parts of a minute, so 90000 ms become 1.5.
constexpr ConstantSql kDurationSql =
    "SELECT COALESCE(AVG(CASE WHEN close_date IS NOT NULL THEN (close_date - open_date) / (1000.0 * 60.0) END), 0) "
    "as avg_duration_minutes FROM trades WHERE status = 'closed' AND close_date IS NOT NULL";

constexpr ConstantSql kUnrealizedSql =
    "SELECT COALESCE(SUM(pnl), 0) as total_unrealized_pnl FROM trades WHERE status IN ('open', 'partial')";

// Works on plain pnl, so its totals need not match the portfolio's realised sum. A closed trade
// with a pnl of exactly 0 is a loss here, though kWinsLossesSql counts it on neither side. Count
// and volume cover every status, the profit figures closed trades alone.
constexpr ConstantSql kStrategiesSql =
    "SELECT strategy, COUNT(*) as total_trades, COUNT(CASE WHEN status = 'closed' THEN 1 END) as closed_trades, "
    "COUNT(CASE WHEN status = 'closed' AND pnl > 0 THEN 1 END) as wins, "
    "COUNT(CASE WHEN status = 'closed' AND pnl <= 0 THEN 1 END) as losses, "
    "COALESCE(AVG(CASE WHEN status = 'closed' THEN pnl END), 0) as avg_pnl, "
    "COALESCE(SUM(CASE WHEN status = 'closed' THEN pnl ELSE 0 END), 0) as total_pnl, "
    "COALESCE(MAX(CASE WHEN status = 'closed' THEN pnl END), 0) as best_trade_pnl, "
    "COALESCE(MIN(CASE WHEN status = 'closed' THEN pnl END), 0) as worst_trade_pnl, "
    "COALESCE(SUM(amount_sol), 0) as total_volume_sol, "
    "COALESCE(AVG(CASE WHEN status = 'closed' AND close_date IS NOT NULL "
    "THEN (close_date - open_date) / (1000.0 * 60.0) END), 0) as avg_duration_minutes "
    "FROM trades WHERE strategy IS NOT NULL GROUP BY strategy";

constexpr ConstantSql kFeesSql =
    "SELECT COALESCE(SUM(total_fees_sol), 0.0) as total_fees FROM trades WHERE status = 'closed'";

// Bounds the trades decoded into memory for best, worst, drawdown and curve; the SQL aggregates
// are not limited by it.
constexpr std::uint64_t kClosedTradesRead = 2000;
// Stands in when the trading config is unreadable or absent, when the simulation balance is not
// stored, and when a stored balance does not parse, in either mode.
constexpr double kDefaultInitialBalance = 10.0;

using Rows = std::vector<json>;

// Gives 0 for a missing column, for null and for a floating value, even a whole one such as 3.0.
std::int64_t integer_of(const json& row, const char* column) {
  const auto it = row.find(column);
  if (it == row.end()) return 0;
  // Must come before the general integer test, which also accepts unsigned values: one above the
  // signed maximum becomes 0 here instead of wrapping to a negative count.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Accepts integers as well as floating values, since an SQL sum may come back as either; a missing
// column, null or text gives 0.0.
double number_of(const json& row, const char* column) {
  const auto it = row.find(column);
  return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The first row of an aggregate; an object without members when none came.
json first_row(Rows rows) { return rows.empty() ? json::object() : std::move(rows.front()); }

// A percentage: 3 wins of 4 closed give 75. The test keeps a portfolio without closed trades from
// dividing by zero.
double rate_of(std::int64_t wins, std::int64_t closed) {
  return closed > 0 ? static_cast<double>(wins) / static_cast<double>(closed) * 100.0 : 0.0;
}

// Expects gross_loss as a positive amount: 6 won against 2 lost gives 3. Profit without a loss
// gives infinity, so callers must cope with a value that is not finite; neither profit nor loss
// gives 0.
double profit_factor_of(double gross_profit, double gross_loss) {
  if (gross_loss > 0.0) return gross_profit / gross_loss;
  return gross_profit > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
}

double curve_profit(const TradeRecord& trade) {
  if (trade.take_profit_mode == "partial_steps" && trade.realized_pnl != 0.0) return trade.realized_pnl;
  if (trade.status == "closed" && trade.final_pnl) return *trade.final_pnl;
  return trade.pnl;
}

// The row's own mint; the id's only when the row holds none (automatic and
// routed trades carry no mint in their ids).
std::string curve_mint(const TradeRecord& trade) {
  return trade.mint.empty() ? mint_from_trade_id(trade.id) : trade.mint;
}

// The win rate is worked out here from the row's own counts and not by the query; a column that is
// missing leaves its figure at zero.
StrategyPerformance performance_of(const json& row, std::string name) {
  StrategyPerformance p;
  p.strategy_name = std::move(name);
  p.total_trades = integer_of(row, "total_trades");
  p.closed_trades = integer_of(row, "closed_trades");
  p.wins = integer_of(row, "wins");
  p.losses = integer_of(row, "losses");
  p.win_rate = rate_of(p.wins, p.closed_trades);
  p.total_pnl = number_of(row, "total_pnl");
  p.average_pnl = number_of(row, "avg_pnl");
  p.best_trade_pnl = number_of(row, "best_trade_pnl");
  p.worst_trade_pnl = number_of(row, "worst_trade_pnl");
  p.total_volume_sol = number_of(row, "total_volume_sol");
  p.average_duration_minutes = number_of(row, "avg_duration_minutes");
  return p;
}

// One pass over the list; an empty list leaves both fields untouched, and a single trade becomes
// both best and worst. With pnl values 5, 5, -2, -2 the second 5 is the best and the first -2 the
// worst, so among equals the best is the older trade and the worst the newer.
void fill_best_and_worst(PortfolioStats& stats, const TradeList& newest_first) {
  const TradeRecord* best = nullptr;
  const TradeRecord* worst = nullptr;
  for (const TradeRecord& trade : newest_first) {
    // Equal or unordered: the later trade is the best, the earlier stays the worst.
    if (!best || !(best->pnl > trade.pnl)) best = &trade;
    if (!worst || trade.pnl < worst->pnl) worst = &trade;
  }
  if (best) stats.best_trade = map_stats_row(*best);
  if (worst) stats.worst_trade = map_stats_row(*worst);
}

// Gives 0.0 both without a balance manager and after a failed snapshot, so a zero does not prove
// an empty wallet.
runtime::Task<double> current_balance() {
  const auto manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return 0.0;
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  co_return snapshot.ok() ? snapshot->total_sol : 0.0;
}

// The balance the stored configuration gives. Reports on standard output
// only, as the analytics panel's debug trail.
runtime::Task<double> configured_initial_balance(const database::DatabasePool& pool) {
  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await pool.get_global_trading_config();
  if (!config.ok()) {
    utils::print_console("📊 [PORTFOLIO-DEBUG] Error getting trading config: {}", config.error());
    co_return kDefaultInitialBalance;
  }
  if (!config.value()) {
    utils::print_console_line("📊 [PORTFOLIO-DEBUG] No trading config found");
    co_return kDefaultInitialBalance;
  }
  // Refers into the local config result, which stays alive in the coroutine across the awaits
  // below.
  const std::string& mode = config.value()->trading_mode;
  const bool real = mode == "real";
  const std::string key = real ? "initial_balance_real" : "initial_balance_simulation";
  // In real mode a missing balance is 0.0, not an invented one; calculate_max_drawdown then
  // estimates its starting capital from the stakes.
  const double missing = real ? 0.0 : kDefaultInitialBalance;
  utils::print_console("📊 [PORTFOLIO-DEBUG] Trading mode: {}, config_key: {}", mode, key);
  const runtime::Result<std::optional<std::string>> stored = co_await pool.get_config(key);
  if (!stored.ok()) {
    utils::print_console("📊 [PORTFOLIO-DEBUG] Error reading config: {}", stored.error());
    co_return missing;
  }
  if (!stored.value()) {
    utils::print_console("📊 [PORTFOLIO-DEBUG] Config key '{}' NOT FOUND in database", key);
    co_return missing;
  }
  // Text that does not parse gives the default in real mode too, unlike a missing key.
  const double parsed = utils::parse_f64(*stored.value()).value_or(kDefaultInitialBalance);
  utils::print_console("📊 [PORTFOLIO-DEBUG] Config value: '{}', parsed: {}", *stored.value(),
                       utils::plain_number(parsed));
  co_return parsed;
}

runtime::Task<double> initial_balance(const database::DatabasePool& pool) {
  const double balance = co_await configured_initial_balance(pool);
  utils::print_console("📊 [PORTFOLIO-DEBUG] Final initial_balance_sol: {}", utils::plain_number(balance));
  co_return balance;
}

// With an initial balance of 10 and profits of 2 and -0.5 the portfolio values run 10, 12, 11.5.
// No trades give no points, not even the starting one.
runtime::Task<std::vector<PortfolioPoint>> portfolio_curve(const database::DatabasePool& pool,
                                                           const TradeList& newest_first, double initial) {
  // Reversing first puts the list oldest first, and the stable sort then keeps that order among
  // trades with the same close time. The entries refer into newest_first, so the caller must keep
  // it alive until the curve is done.
  TradeRefs sorted(newest_first.rbegin(), newest_first.rend());
  std::stable_sort(sorted.begin(), sorted.end(), records::trades_by_close_time_ms);
  std::vector<PortfolioPoint> points;
  if (sorted.empty()) co_return points;

  // The starting point takes the open date of the trade that closed first, which need not be the
  // earliest open date of the list.
  PortfolioPoint start;
  start.timestamp = sorted.front().get().openDate;
  start.portfolio_value = initial;
  start.trade_id = "initial";
  points.push_back(std::move(start));

  double running = 0.0;
  std::int64_t count = 0;
  for (const TradeRecord& trade : sorted) {
    ++count;
    const double profit = curve_profit(trade);
    running += profit;
    std::string mint = curve_mint(trade);
    TokenDisplayInfo token;
    // A closed trade brings its own symbol, name and image, which saves a metadata read per trade;
    // the lookup is left for other statuses with a known mint.
    if (trade.status == "closed") {
      token = {trade.symbol, trade.name, trade.token_image_url};
    } else if (!mint.empty()) {
      token = co_await load_token_display_info(pool, mint);
    }
    // Comes after the sum and the count have moved on: a trade without a close date gets no point,
    // but its profit and its place in the count show in the next one.
    if (!trade.closeDate) continue;
    PortfolioPoint point;
    point.timestamp = records::close_time_ms(trade);
    point.cumulative_pnl = running;
    point.portfolio_value = running + initial;
    point.trade_count = count;
    point.trade_id = trade.id;
    point.mint_address = std::move(mint);
    point.token_symbol = std::move(token.symbol);
    point.token_name = std::move(token.name);
    point.token_image = std::move(token.image);
    point.trade_pnl = profit;
    points.push_back(std::move(point));
  }
  co_return points;
}

}  // namespace

// The mint is taken by value so that the coroutine owns it while it is suspended. A failed read
// looks the same to the caller as a token without metadata.
runtime::Task<TokenDisplayInfo> load_token_display_info(const database::DatabasePool& pool, std::string mint) {
  const runtime::Result<std::optional<database::TokenMetadata>> row = co_await pool.get_token_metadata(std::move(mint));
  if (!row.ok() || !row.value()) co_return TokenDisplayInfo{};
  const database::TokenMetadata& m = *row.value();
  co_return TokenDisplayInfo{m.symbol, m.name, m.image};
}

// Reads one query after another and stops at the first required one that fails, so no partly
// filled statistics come back as a success.
runtime::Task<runtime::Result<PortfolioStats>> calculate_portfolio_stats(const database::DatabasePool& pool) {
  using Failure = runtime::Result<PortfolioStats>;
  PortfolioStats s;

  runtime::Result<Rows> counts_read = co_await pool.execute_custom_query(kCountsSql, {});
  if (!counts_read.ok()) co_return Failure::failure(counts_read.error());
  const json counts = first_row(std::move(counts_read).value());
  s.total_trades = integer_of(counts, "total_trades");
  s.open_trades = integer_of(counts, "open_trades");
  s.partial_trades = integer_of(counts, "partial_trades");
  s.closed_trades = integer_of(counts, "closed_trades");

  runtime::Result<Rows> sums_read = co_await pool.execute_custom_query(kPnlSumsSql, {});
  if (!sums_read.ok()) co_return Failure::failure(sums_read.error());
  const json sums = first_row(std::move(sums_read).value());
  // Partial trades add just the part already realised; their open remainder belongs to the
  // unrealised figure.
  s.total_realized_pnl = number_of(sums, "closed_trades_pnl") + number_of(sums, "partial_trades_realized_pnl");
  s.total_volume_sol = number_of(sums, "total_volume_sol");

  runtime::Result<Rows> wins_read = co_await pool.execute_custom_query(kWinsLossesSql, {});
  if (!wins_read.ok()) co_return Failure::failure(wins_read.error());
  const json wins = first_row(std::move(wins_read).value());
  s.wins = integer_of(wins, "wins");
  s.losses = integer_of(wins, "losses");
  s.average_win_amount = number_of(wins, "avg_win");
  s.average_loss_amount = number_of(wins, "avg_loss");

  runtime::Result<Rows> duration_read = co_await pool.execute_custom_query(kDurationSql, {});
  if (!duration_read.ok()) co_return Failure::failure(duration_read.error());
  s.average_trade_duration_minutes =
      number_of(first_row(std::move(duration_read).value()), "avg_duration_minutes");

  s.profit_factor = profit_factor_of(number_of(wins, "gross_profit"), number_of(wins, "gross_loss"));

  // Failure is not fatal here: the sums read earlier already hold an unrealised figure for open
  // and partial trades, which takes its place.
  runtime::Result<Rows> unrealized_read = co_await pool.execute_custom_query(kUnrealizedSql, {});
  s.total_unrealized_pnl =
      unrealized_read.ok()
          ? number_of(first_row(std::move(unrealized_read).value()), "total_unrealized_pnl")
          : number_of(sums, "open_unrealized_pnl") + number_of(sums, "partial_unrealized_pnl");

  // Has to come newest first, as fill_best_and_worst and portfolio_curve rely on that order.
  runtime::Result<TradeList> closed_read = co_await pool.get_closed_trades_paginated(0, kClosedTradesRead);
  if (!closed_read.ok()) co_return Failure::failure(closed_read.error());
  const TradeList closed = std::move(closed_read).value();

  // Only whether the open trades can be read counts: a count does not
  // decode every open row with its raw swap answers.
  const runtime::Result<std::int32_t> open_read = co_await pool.get_open_trades_count();
  if (!open_read.ok()) co_return Failure::failure(open_read.error());

  // Trades that broke even stay in the divisor: 3 wins, 1 loss and 1 zero result give 60, not 75.
  s.win_rate = rate_of(s.wins, s.closed_trades);
  s.total_pnl = s.total_realized_pnl + s.total_unrealized_pnl;

  runtime::Result<Rows> strategies_read = co_await pool.execute_custom_query(kStrategiesSql, {});
  if (!strategies_read.ok()) co_return Failure::failure(strategies_read.error());
  for (const json& row : strategies_read.value()) {
    const auto name = row.find("strategy");
    // A row without a text name cannot be a key of the map and is skipped.
    if (name == row.end() || !name->is_string()) continue;
    std::string key = name->get<std::string>();
    s.strategy_performance.insert_or_assign(key, performance_of(row, key));
  }

  fill_best_and_worst(s, closed);

  runtime::Result<Rows> fees_read = co_await pool.execute_custom_query(kFeesSql, {});
  // A failed read leaves the fees at their initial value and does not end the calculation.
  if (fees_read.ok()) s.total_fees_sol = number_of(first_row(std::move(fees_read).value()), "total_fees");
  // A flat 0.0005 per open trade plus 0.1 percent of the volume, apart from the recorded fees: 2
  // open trades and a volume of 50 give 0.001 + 0.05 = 0.051.
  s.estimated_fees_sol = static_cast<double>(s.open_trades) * 0.0005 + s.total_volume_sol * 0.001;

  s.current_balance_sol = co_await current_balance();
  s.initial_balance_sol = co_await initial_balance(pool);
  // The fall of the balance the portfolio curve shows, not of a sum of stakes.
  s.max_drawdown = calculate_max_drawdown(TradeRefs(closed.begin(), closed.end()), s.initial_balance_sol);
  s.portfolio_evolution = co_await portfolio_curve(pool, closed, s.initial_balance_sol);

  s.calculated_at = runtime::synced_now_ms();
  // The count over the whole table, not the number of closed trades read for the curve.
  s.trades_included = s.total_trades;
  co_return std::move(s);
}

// Passes the error text on unchanged; a success becomes a JSON value instead of text.
runtime::Task<runtime::Result<nlohmann::json>> PoolPortfolioStatistics::calculate(const database::DatabasePool& pool) {
  runtime::Result<PortfolioStats> stats = co_await calculate_portfolio_stats(pool);
  if (!stats.ok()) co_return runtime::Result<nlohmann::json>::failure(stats.error());
  co_return stats->serialize();
}

}  // namespace quorvel::stats
