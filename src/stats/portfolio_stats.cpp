/*
 * Describes how the statistics records are written as JSON and works out the figures that need
 * single trades: a trade's summary, the largest fall of the balance and the mint held in a trade
 * id. Each record has one form that pairs its JSON keys with its members, and the write_json
 * overloads hand the record to that form. The calculations neither read the database nor change
 * the trades they are given.
 */
#include "stats/portfolio_stats.hpp"

#include <algorithm>
#include <cmath>

#include "records/trade_close_order.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::stats {

namespace json = utils::json;

namespace {

// The form is a local static, built once at the first call and shared afterwards. The quoted keys
// are what readers of the JSON see: renaming a member leaves the output as it is, changing a key
// does not. Only close_date is optional, since a trade may not have closed yet.
const auto& summary_form() {
  using S = TradeSummary;
  static const auto form = json::record<S>("TradeSummary",
                                           json::required("id", &S::id),
                                           json::required("symbol", &S::symbol),
                                           json::required("pnl", &S::pnl),
                                           json::required("pnl_percent", &S::pnl_percent),
                                           json::required("duration_minutes", &S::duration_minutes),
                                           json::required("strategy", &S::strategy),
                                           json::required("open_date", &S::open_date),
                                           json::optional("close_date", &S::close_date));
  return form;
}

const auto& performance_form() {
  using P = StrategyPerformance;
  static const auto form = json::record<P>("StrategyPerformance",
                                           json::required("strategy_name", &P::strategy_name),
                                           json::required("total_trades", &P::total_trades),
                                           json::required("closed_trades", &P::closed_trades),
                                           json::required("wins", &P::wins),
                                           json::required("losses", &P::losses),
                                           json::required("win_rate", &P::win_rate),
                                           json::required("total_pnl", &P::total_pnl),
                                           json::required("average_pnl", &P::average_pnl),
                                           json::required("best_trade_pnl", &P::best_trade_pnl),
                                           json::required("worst_trade_pnl", &P::worst_trade_pnl),
                                           json::required("total_volume_sol", &P::total_volume_sol),
                                           json::required("average_duration_minutes", &P::average_duration_minutes));
  return form;
}

// The three token fields are optional because the starting point of a curve has no token and a
// metadata lookup may find nothing.
const auto& point_form() {
  using P = PortfolioPoint;
  static const auto form = json::record<P>("PortfolioPoint",
                                           json::required("timestamp", &P::timestamp),
                                           json::required("cumulative_pnl", &P::cumulative_pnl),
                                           json::required("portfolio_value", &P::portfolio_value),
                                           json::required("trade_count", &P::trade_count),
                                           json::required("trade_id", &P::trade_id),
                                           json::required("mint_address", &P::mint_address),
                                           json::optional("token_symbol", &P::token_symbol),
                                           json::optional("token_name", &P::token_name),
                                           json::optional("token_image", &P::token_image),
                                           json::required("trade_pnl", &P::trade_pnl));
  return form;
}

// A new member of PortfolioStats stays out of the JSON until it gets an entry here. The best and
// worst trade are optional, as a portfolio without closed trades has neither.
const auto& stats_form() {
  using S = PortfolioStats;
  static const auto form = json::record<S>(
      "PortfolioStats",
      json::required("total_trades", &S::total_trades),
      json::required("open_trades", &S::open_trades),
      json::required("partial_trades", &S::partial_trades),
      json::required("closed_trades", &S::closed_trades),
      json::required("total_realized_pnl", &S::total_realized_pnl),
      json::required("total_unrealized_pnl", &S::total_unrealized_pnl),
      json::required("total_pnl", &S::total_pnl),
      json::required("current_balance_sol", &S::current_balance_sol),
      json::required("initial_balance_sol", &S::initial_balance_sol),
      json::required("total_fees_sol", &S::total_fees_sol),
      json::required("estimated_fees_sol", &S::estimated_fees_sol),
      json::required("wins", &S::wins),
      json::required("losses", &S::losses),
      json::required("win_rate", &S::win_rate),
      json::required("profit_factor", &S::profit_factor),
      json::required("max_drawdown", &S::max_drawdown),
      json::required("total_volume_sol", &S::total_volume_sol),
      json::required("average_trade_duration_minutes", &S::average_trade_duration_minutes),
      json::required("average_win_amount", &S::average_win_amount),
      json::required("average_loss_amount", &S::average_loss_amount),
      json::required("strategy_performance", &S::strategy_performance),
      json::required("portfolio_evolution", &S::portfolio_evolution),
      json::optional("best_trade", &S::best_trade),
      json::optional("worst_trade", &S::worst_trade),
      json::required("calculated_at", &S::calculated_at),
      json::required("trades_included", &S::trades_included));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const TradeSummary& summary) { summary_form().write(w, summary); }
void write_json(json::Writer& w, const StrategyPerformance& performance) { performance_form().write(w, performance); }
void write_json(json::Writer& w, const PortfolioPoint& point) { point_form().write(w, point); }
void write_json(json::Writer& w, const PortfolioStats& stats) { stats_form().write(w, stats); }

// Writes one object with the strategy names as keys, in the map's own order; each value repeats
// its name as strategy_name.
void write_json(json::Writer& w, const StrategyPerformanceMap& performance) {
  w.begin_object();
  for (const auto& [name, row] : performance) {
    w.key(name);
    write_json(w, row);
  }
  w.end_object();
}

std::string PortfolioStats::to_json() const { return json::to_text(*this); }
nlohmann::json PortfolioStats::serialize() const { return json::to_value(*this); }

// The percentage relates pnl to the stake: 0.5 on a stake of 2 gives 25, and a stake of zero or
// less gives 0 instead of a division by zero. Without a close date the duration keeps its initial
// value; 90000 ms between the dates give 1.5 minutes.
TradeSummary map_stats_row(const records::TradeRecord& trade) {
  TradeSummary s;
  s.id = trade.id;
  s.symbol = trade.symbol;
  s.pnl = trade.pnl;
  s.pnl_percent = trade.amountSOL > 0.0 ? trade.pnl / trade.amountSOL * 100.0 : 0.0;
  if (trade.closeDate) s.duration_minutes = static_cast<double>(*trade.closeDate - trade.openDate) / 60000.0;
  // Trades without a strategy show as "default" here, while the query per strategy leaves them
  // out.
  s.strategy = trade.strategy.value_or("default");
  s.open_date = trade.openDate;
  s.close_date = trade.closeDate;
  return s;
}

// Follows the balance from trade to trade and returns the largest fall from an earlier peak, in
// percent of that peak. A balance of 10 with results of 2, -3 and 1 runs 12, 9, 10: the peak is
// 12, the deepest fall 3, the result 25. It can pass 100 when losses exceed the peak.
double calculate_max_drawdown(const TradeRefs& trades, double balance) {
  if (trades.empty()) return 0.0;
  // Copies the references, not the trades, so sorting leaves the caller's order alone. Trades that
  // compare equal keep the order they came in.
  TradeRefs sorted = trades;
  std::stable_sort(sorted.begin(), sorted.end(), records::trades_by_close_time);

  double capital = balance;
  // Written as a negation so that NaN lands here as well as zero and negative balances. The stakes
  // of the first ten trades to close then serve as capital: 1, 2 and 0.5 give 3.5. If that sum is
  // not positive either, ten times the first stake is taken.
  if (!(capital > 0.0)) {
    capital = 0.0;
    for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 10); ++i) capital += sorted[i].get().amountSOL;
    if (!(capital > 0.0)) capital = sorted.front().get().amountSOL * 10.0;
  }

  double cumulative = 0.0;
  // Starts at the capital, so a loss in the very first trade already counts as a fall.
  double peak = capital;
  double worst = 0.0;
  for (const records::TradeRecord& trade : sorted) {
    cumulative += trade.pnl;
    const double value = capital + cumulative;
    if (value > peak) peak = value;
    // The capital can still be zero when the stakes are; the test avoids dividing by it until a
    // profit lifts the peak.
    if (peak > 0.0) worst = std::max(worst, (peak - value) / peak);
  }
  return worst * 100.0;
}

// "sim-ABC-17" gives "ABC". Other ids lose what follows their last underscore, so "ABC_1_2" gives
// "ABC_1", and an id without an underscore gives an empty string.
std::string mint_from_trade_id(std::string_view trade_id) {
  if (trade_id.starts_with("sim-")) {
    // The second of at least three "-" pieces.
    const std::size_t first = trade_id.find('-');
    const std::size_t second = trade_id.find('-', first + 1);
    // With a single dash the id falls through to the underscore rule, which keeps the prefix:
    // "sim-ABC_5" gives "sim-ABC".
    if (second != std::string_view::npos) return std::string(trade_id.substr(first + 1, second - first - 1));
  }
  const std::size_t last = trade_id.rfind('_');
  if (last == std::string_view::npos) return "";
  return std::string(trade_id.substr(0, last));
}

}  // namespace quorvel::stats
