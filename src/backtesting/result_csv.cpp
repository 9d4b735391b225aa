#include "backtesting/result_csv.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "utils/plain_number.hpp"

namespace quorvel::backtesting {
namespace {

constexpr const char* kHeader =
    "entry_score,bundle_threshold,bundle_timeframe_ms,take_profit_pct,stop_loss_pct,min_liquidity_usd,"
    "min_volume_24h,min_buy_sell_ratio,total_trades,win_rate,total_pnl,average_pnl,max_drawdown,sharpe_ratio,"
    "profit_factor\n";

// The exact value rounded to `decimals` places, ties to even (as printf does).
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::string results_csv(const std::vector<BacktestResult>& results) {
  std::string out = kHeader;
  for (const BacktestResult& r : results) {
    const auto& c = r.config;
    out += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", utils::plain_number(c.entry_score),
                       c.bundle_threshold, c.bundle_timeframe_ms, utils::plain_number(c.take_profit_pct),
                       utils::plain_number(c.stop_loss_pct), utils::plain_number(c.min_liquidity_usd),
                       utils::plain_number(c.min_volume_24h), utils::plain_number(c.min_buy_sell_ratio),
                       r.total_trades, fixed(r.win_rate, 2), fixed(r.total_pnl, 4), fixed(r.average_pnl, 4),
                       fixed(r.max_drawdown, 4), fixed(r.sharpe_ratio, 4), fixed(r.profit_factor, 4));
  }
  return out;
}

}  // namespace quorvel::backtesting
