#include "trading/sell/sell_figures.hpp"

#include <cmath>

#include "utils/decimal.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trading {

namespace {

using utils::Decimal;

constexpr double kDefaultStopLossPct = 15.0;

// A double that cannot be converted counts as 0. Shortest texts finer than
// 28 places (prices of a few 1e-12 SOL) are cut to 28 places rather than
// read as 0, which would make any such price a loss of 100 %.
Decimal to_decimal(double value) {
  if (auto parsed = Decimal::parse(utils::plain_number(value))) return *parsed;
  return Decimal::from_double(value).value_or(Decimal());
}

}  // namespace

double decimal_profit_pct(double buy_price, double current_price) {
  const Decimal buy = to_decimal(buy_price);
  if (buy.is_zero()) return 0.0;
  const auto gained = to_decimal(current_price).checked_sub(buy);
  if (!gained) return 0.0;
  const auto ratio = gained->checked_div(buy);
  if (!ratio) return 0.0;
  const auto pct = ratio->checked_mul(Decimal(100));
  if (!pct) return 0.0;
  return pct->to_double();
}

double trailing_stop_level(double peak_pct, double retrace_pct, double min_protection) {
  const double level = peak_pct + peak_pct * (retrace_pct / -100.0);
  if (std::isnan(level) || level < min_protection) return min_protection;
  return level;
}

double stop_loss_threshold(const std::optional<config::TradingConfiguration>& config) {
  if (!config || !(config->global_config.stop_loss_pct > 0.0)) return kDefaultStopLossPct;
  return config->global_config.stop_loss_pct;
}

}  // namespace quorvel::trading
