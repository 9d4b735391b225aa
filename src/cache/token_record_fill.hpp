#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cache/candle_tracker.hpp"
#include "cache/record_trades.hpp"
#include "cache/scam_detection.hpp"
#include "database/raw_transaction.hpp"
#include "database/record_metadata.hpp"
#include "records/token_data.hpp"

// How a token record's members follow from its trade figures: shared by the
// calculation over a token's stored trades and the figures kept per trade.
namespace quorvel::cache {

inline constexpr std::int64_t kOneMinuteMs = 60'000;

// A record with the metadata's members and the price it is valued at.
records::TokenData record_for(const database::RecordMetadata& metadata, double sol_usd_price);

// The trade's market capitalisation in SOL; from its price when the stored
// figure is not positive.
double market_cap_in_sol(const database::RawTransaction& tx);

// The figures of the first or the last trade that the record shows.
struct TradeEnd {
  std::int64_t timestamp = 0;
  double price = 0.0;
  double cap_in_sol = 0.0;
  double v_sol_in_bonding_curve = 0.0;

  static TradeEnd of(const database::RawTransaction& tx);
  static TradeEnd of(const RecordTrade& trade);
};

// What a record takes of all its trades.
struct TradeTotals {
  std::int64_t count = 0;
  TradeEnd first;
  TradeEnd last;
  double buy_volume = 0.0;
  double sell_volume = 0.0;
  double price_sum = 0.0;
};
// Members from the totals; min and max are set by the caller.
void fill_trade_totals(records::TokenData& t, const TradeTotals& totals, double sol_usd_price);

void fill_counts(records::TokenData& t, std::int32_t buys, std::int32_t sells, std::int32_t buys_1m, std::int32_t sells_1m);

struct HolderFigures {
  std::int32_t holders = 0;   // wallets holding a positive amount
  double top_ten = 0.0;       // the ten largest holdings, largest first
  double all = 0.0;           // every positive holding
  double largest_traded = 0.0;  // the most SOL one wallet traded, at least 0
  double dev_held = 0.0;      // what the developer's wallet bought minus sold
};
// Holdings are the tokens each wallet bought minus those it sold; the
// developer also holds the initial buy of the creation.
void fill_holder_figures(records::TokenData& t, const database::RecordMetadata& metadata, const HolderFigures& figures);

void fill_behavior(records::TokenData& t, const ScamDetectionResult& scam);

// The closed candles of the record and the indicators after each; the
// Bollinger bands are the candles' Bollinger series, one band per window.
class CandleSeries {
 public:
  void add(const ClosedCandle& closed);
  bool empty() const { return candles_.empty(); }
  // The indicator members and lists, with `also` after the series when given.
  void fill(records::TokenData& t, const ClosedCandle* also = nullptr) const;

 private:
  std::vector<indicators::Candle> candles_;
  std::vector<double> rsi_;
  std::vector<indicators::BollingerBand> bands_;
  indicators::IndicatorPoint last_;
};

// Velocities, ratios, scores and display texts as of `now_ms`.
void fill_scores_and_texts(records::TokenData& t, std::int64_t now_ms);

}  // namespace quorvel::cache
