#pragma once

#include <span>

#include "cache/record_trades.hpp"
#include "cache/token_record_fill.hpp"
#include "utils/exact_sum.hpp"

namespace quorvel::cache {

// What the record takes of a token's trades: the totals, the extremes as a
// walk in their order finds them (the capitalisations valued at the SOL
// price) and the SOL of the buys (exactly so spelled) as the concentration
// check sums it.
struct TradeFigures {
  TradeTotals totals;
  double min_price = 0.0;
  double max_price = 0.0;
  double min_market_cap = 0.0;
  double max_market_cap = 0.0;
  double sol_of_exact_buys = 0.0;
};
TradeFigures trade_figures_of(std::span<const RecordTrade> in_time_order, double sol_usd_price);
// The extremes of trade_figures_of, set in `figures`.
void fill_trade_extremes(TradeFigures& figures, std::span<const RecordTrade> in_time_order, double sol_usd_price);

// The sums of TradeFigures, exact: they do not depend on the order of the
// trades, and a trade taken out leaves them as if it had never been in.
class TradeSums {
 public:
  void add(const RecordTrade& trade) { take(trade, false); }
  void remove(const RecordTrade& trade) { take(trade, true); }
  // Sets the sums of `figures`.
  void fill(TradeFigures& figures) const;

 private:
  void take(const RecordTrade& trade, bool out);

  utils::ExactSum buy_volume_;
  utils::ExactSum sell_volume_;  // every trade that is not a buy
  utils::ExactSum price_sum_;
  utils::ExactSum sol_of_exact_buys_;
};
// The figures of trades in time order whose sums are `sums`, all but the extremes.
TradeFigures trade_figures_but_extremes(const TradeSums& sums, std::span<const RecordTrade> in_time_order);

}  // namespace quorvel::cache
