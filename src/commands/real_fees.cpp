/*
 * Adds up the swap fees of the closed trades that belong to one trading mode. The mode comes from
 * the stored config; the trade list is then filtered by it, and each remaining trade becomes a
 * breakdown row whose fees are extracted from its raw swap answers. The rows are summed as they
 * are built, and the percentages come last because they need the finished totals and volume.
 */
#include "commands/real_fees.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "database/pool/global_pool.hpp"
#include "stats/closed_trades.hpp"
#include "swap/exact_pnl.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::commands {
namespace {

using utils::plain_number;

// Just above the 5,000 lamports that the fee extraction answers for a stored
// execution that names no fee: only fees above it are real data.
constexpr double kRealFeeThresholdSol = 0.000006;
// Stands in when the config cannot be read or was never stored, so that neither case fails the
// summary.
constexpr const char* kDefaultMode = "simulation";

// A side with no stored answer gives an empty optional, which keeps "nothing known" apart from a
// fee of zero.
std::optional<double> side_fee(const std::optional<std::string>& stored_response) {
  if (!stored_response) return std::nullopt;
  return swap::extract_fee_sol_from_jupiter_data(*stored_response);
}

fees::TradeFeeBreakdown fee_row(const records::TradeRecord& trade) {
  fees::TradeFeeBreakdown row;
  row.trade_id = trade.id;
  row.mint = trade.mint;
  row.symbol = trade.symbol;
  const std::optional<double> buy_fee = side_fee(trade.buy_response_raw);
  // A buy fee of 0.000005 SOL is under the threshold, so the field stays empty and adds 0 to the
  // total; 0.000105 is kept.
  if (buy_fee && *buy_fee > kRealFeeThresholdSol) row.buy_fee_sol = buy_fee;
  // Unlike the buy fee, the sell fee is kept at any value. The threshold touches it only in the
  // flag below.
  row.sell_fee_sol = side_fee(trade.sell_response_raw);
  // Either side is enough. With no buy fee, a sell fee of 0.00002 sets the flag and one of
  // 0.000005 does not.
  row.has_jupiter_data = row.buy_fee_sol.has_value() || row.sell_fee_sol.value_or(0.0) > kRealFeeThresholdSol;
  row.total_fee_sol = row.buy_fee_sol.value_or(0.0) + row.sell_fee_sol.value_or(0.0);
  row.volume_sol = trade.amountSOL;
  return row;
}

}  // namespace

runtime::Task<runtime::Result<fees::RealFeesSummary>> compute_real_fees_summary() {
  using Outcome = runtime::Result<fees::RealFeesSummary>;
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) co_return Outcome::failure("Database not initialized");

  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await pool->get_global_trading_config();
  const std::string mode = config.ok() && config->has_value() ? (*config)->trading_mode : kDefaultMode;
  utils::print_console("💳 [REAL-FEES] Filtering trades by mode: {}", utils::printable(mode));

  const runtime::Result<database::TradeList> trades = co_await pool->list_trades();
  if (!trades.ok()) co_return Outcome::failure("Failed to list trades: " + trades.error());

  fees::RealFeesSummary summary;
  for (const records::TradeRecord& trade : stats::filter_closed_trades_matching(*trades, mode)) {
    fees::TradeFeeBreakdown row = fee_row(trade);
    if (row.buy_fee_sol) summary.total_buy_fees_sol += *row.buy_fee_sol;
    if (row.sell_fee_sol) summary.total_sell_fees_sol += *row.sell_fee_sol;
    if (row.has_jupiter_data) ++summary.total_trades_with_jupiter_data;
    summary.total_volume_sol += row.volume_sol;
    // The row is moved away here, so the sums above have to read it first.
    summary.fee_breakdown.push_back(std::move(row));
  }
  // Trades without any fee data have a row too, so this counts every trade that passed the filter.
  summary.total_trades = summary.fee_breakdown.size();
  summary.total_fees_sol = summary.total_buy_fees_sol + summary.total_sell_fees_sol;
  utils::print_console(
      "💳 [REAL-FEES] Total trades: {}, With Jupiter data: {}, Buy fees: {} SOL, Sell fees: {} SOL, Total fees: {} SOL",
      summary.total_trades, summary.total_trades_with_jupiter_data, plain_number(summary.total_buy_fees_sol),
      plain_number(summary.total_sell_fees_sol), plain_number(summary.total_fees_sol));
  // With no volume the percentages keep their initial values instead of dividing by zero. They are
  // weighted by volume, not averaged per trade: 0.02 SOL of fees on 4 SOL traded gives 0.5.
  if (summary.total_volume_sol > 0) {
    summary.average_buy_fee_pct = summary.total_buy_fees_sol / summary.total_volume_sol * 100.0;
    summary.average_sell_fee_pct = summary.total_sell_fees_sol / summary.total_volume_sol * 100.0;
  }
  co_return summary;
}

}  // namespace quorvel::commands
