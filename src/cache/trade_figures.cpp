/*
 * Works out a token's trade totals, its price and capitalisation extremes and its exact-buy sum
 * from trades in time order. The sums go through TradeSums, which can also take a trade back out,
 * while the extremes need a walk over the trades. A caller that keeps its own TradeSums can use
 * the two halves of trade_figures_of, with fill_trade_extremes second because the first half
 * returns fresh figures.
 */
#include "cache/trade_figures.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::cache {

TradeFigures trade_figures_of(std::span<const RecordTrade> in_time_order, double sol_usd_price) {
  TradeSums sums;
  for (const auto& trade : in_time_order) sums.add(trade);
  TradeFigures figures = trade_figures_but_extremes(sums, in_time_order);
  fill_trade_extremes(figures, in_time_order, sol_usd_price);
  return figures;
}

TradeFigures trade_figures_but_extremes(const TradeSums& sums, std::span<const RecordTrade> in_time_order) {
  TradeFigures figures;
  sums.fill(figures);
  figures.totals.count = static_cast<std::int64_t>(in_time_order.size());
  if (in_time_order.empty()) return figures;
  figures.totals.first = TradeEnd::of(in_time_order.front());
  figures.totals.last = TradeEnd::of(in_time_order.back());
  return figures;
}

void fill_trade_extremes(TradeFigures& figures, std::span<const RecordTrade> in_time_order, double sol_usd_price) {
  if (in_time_order.empty()) return;
  // In locals, which the loop keeps in registers.
  double min_price = in_time_order.front().price;
  double max_price = min_price;
  double min_cap = in_time_order.front().cap_in_sol * sol_usd_price;
  double max_cap = min_cap;
  for (const auto& trade : in_time_order) {
    // std::min and std::max keep the first of two equal values and pass over a NaN, unless the
    // first trade's figure is NaN, which then stays.
    min_price = std::min(min_price, trade.price);
    max_price = std::max(max_price, trade.price);
    const double cap = trade.cap_in_sol * sol_usd_price;
    min_cap = std::min(min_cap, cap);
    max_cap = std::max(max_cap, cap);
  }
  figures.min_price = min_price;
  figures.max_price = max_price;
  figures.min_market_cap = min_cap;
  figures.max_market_cap = max_cap;
}

void TradeSums::take(const RecordTrade& trade, bool out) {
  const auto take_in = [out](utils::ExactSum& sum, double term) { out ? sum.remove(term) : sum.add(term); };
  take_in(trade.is(RecordTrade::kBuy) ? buy_volume_ : sell_volume_, trade.sol_amount);
  take_in(price_sum_, trade.price);
  // The volume takes sol_amount with its sign, this sum its magnitude: -2 counts as -2 there and
  // as 2 here.
  if (trade.is(RecordTrade::kExactBuy)) take_in(sol_of_exact_buys_, std::abs(trade.sol_amount));
}

void TradeSums::fill(TradeFigures& figures) const {
  figures.totals.buy_volume = buy_volume_.value();
  figures.totals.sell_volume = sell_volume_.value();
  figures.totals.price_sum = price_sum_.value();
  figures.sol_of_exact_buys = sol_of_exact_buys_.value();
}

}  // namespace quorvel::cache
