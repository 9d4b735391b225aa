#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cache/candle_tracker.hpp"
#include "cache/record_trades.hpp"
#include "cache/scam_detection.hpp"
#include "cache/trade_figures.hpp"
#include "cache/token_record_fill.hpp"
#include "database/raw_transaction.hpp"
#include "database/record_metadata.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"

namespace quorvel::cache {

// A sum taken in the order the calculation takes the trades: by time, and of
// trades of one millisecond the one stored later first. A term of the same
// millisecond as the last therefore goes before the others of it.
class TimeOrderedSum {
 public:
  void add(std::int64_t timestamp, double term);
  double value() const { return value_; }

 private:
  double before_ = 0.0;  // the sum before the last millisecond's terms
  double value_ = 0.0;
  std::int64_t group_time_ = 0;
  std::vector<double> group_;  // the last millisecond's terms, as stored
};

// The figures of one token's record, taken in trade by trade, which give the
// record that the calculation over the token's stored trades gives. A trade
// is taken in only while nothing it changes needs the whole history again:
// see accepts().
class RunningTokenFigures {
 public:
  explicit RunningTokenFigures(const indicators::IndicatorParams& params);

  // The figures of a token's stored trades as the pool reads them (newest
  // first); none when they cannot be kept trade by trade.
  static std::optional<RunningTokenFigures> of_stored(const std::vector<database::RawTransaction>& newest_first,
                                                      const indicators::IndicatorParams& params);

  // Whether `tx`, stored after every trade taken in, can be added: it is not
  // older than the last one, its signature is new, every figure it carries
  // is a finite number other than -0, and the pool's read still holds every
  // stored trade once it is in.
  bool accepts(const database::RawTransaction& tx) const;
  void add(const database::RawTransaction& tx);

  const indicators::IndicatorParams& params() const { return params_; }
  // The trades taken in, the measure of what the figures hold.
  std::size_t trades() const { return static_cast<std::size_t>(count_); }

  // The record as of `now_ms`, valued at `sol_usd_price` (positive and
  // finite), with the scam detection's finding in `scam`.
  records::TokenData record(const database::RecordMetadata& metadata, double sol_usd_price, std::int64_t now_ms,
                   ScamDetectionResult& scam) const;

 private:
  struct Wallet {
    TimeOrderedSum held;    // tokens bought minus sold
    TimeOrderedSum traded;  // SOL of every trade
    TimeOrderedSum bought;  // SOL of the buys the scam detection counts
    cache::RoundTrips before_last_millisecond;
    cache::RoundTrips trips;
    std::int64_t last_leg_time = 0;
    std::vector<cache::ScamLeg> last_millisecond_legs;
    std::uint32_t buys_in_burst = 0;
  };
  struct RunningCandle {
    indicators::Candle candle;
    std::int64_t first_time = 0;
    std::int64_t last_time = 0;
    TimeOrderedSum volume;
  };

  std::uint32_t wallet_of(const std::string& key);
  void add_to_holdings(Wallet& w, std::int64_t timestamp, double held_term, double traded_term);
  void add_leg(Wallet& w, const RecordTrade& tx);
  void add_burst_buy(std::uint32_t wallet, std::int64_t timestamp);
  void add_to_candle(const database::RawTransaction& tx);

  indicators::IndicatorParams params_;
  std::int64_t count_ = 0;
  TradeEnd first_;
  TradeEnd last_;
  double min_price_ = 0.0, max_price_ = 0.0, min_cap_ = 0.0, max_cap_ = 0.0;  // caps in SOL
  TradeSums sums_;
  std::vector<std::int64_t> times_;       // of every trade, oldest first
  std::vector<std::int32_t> buys_upto_;   // buys among the trades up to each
  std::vector<std::int32_t> sells_upto_;  // sells among the trades up to each
  std::unordered_set<std::uint64_t> signatures_;  // hashed: a clash only costs a fresh calculation

  std::unordered_map<std::string, std::uint32_t> wallet_ids_;
  std::vector<Wallet> wallets_;
  std::multiset<double> holdings_;  // positive ones
  std::multiset<double> traded_;
  std::multiset<double> bought_;
  double holdings_sum_ = 0.0, holdings_error_ = 0.0;  // compensated

  std::size_t legs_ = 0;    // buys and sells the scam detection counts
  std::size_t paired_ = 0;  // of those, the ones in round trips
  std::deque<std::pair<std::int64_t, std::uint32_t>> burst_;  // buys within the burst window of the last
  std::size_t burst_buyers_ = 0;
  std::size_t most_burst_buyers_ = 0;

  std::optional<RunningCandle> candle_;
  indicators::IncrementalIndicators indicators_;
  CandleSeries series_;
};

}  // namespace quorvel::cache
