#include "cache/chart_candles.hpp"

#include <algorithm>
#include <map>

#include "cache/candle_steps.hpp"
#include "database/transaction_orderings.hpp"

namespace quorvel::cache {

using database::RawTransaction;

namespace {

ChartCandle candle_of(std::int64_t start, const std::vector<const RawTransaction*>& group) {
  ChartCandle c = cache::open_candle<ChartCandle>(start * 1000, group.front()->price, group.front()->sol_amount);
  for (auto tx = group.begin() + 1; tx != group.end(); ++tx) cache::extend_candle(c, (*tx)->price, (*tx)->sol_amount);
  c.comprehensive_score = group.back()->comprehensive_score;
  return c;
}

}  // namespace

std::vector<ChartCandle> build_candles(const std::vector<RawTransaction>& transactions,
                                       std::uint64_t timeframe_seconds) {
  if (timeframe_seconds == 0 || transactions.empty()) return {};
  std::vector<const RawTransaction*> trades = database::filter_buy_sell_transactions(transactions);
  std::stable_sort(trades.begin(), trades.end(), database::transactions_by_time);
  std::map<std::int64_t, std::vector<const RawTransaction*>> frames;
  for (const RawTransaction* tx : trades) frames[cache::frame_start(tx->timestamp_ms / 1000, timeframe_seconds)].push_back(tx);
  std::vector<ChartCandle> candles;
  candles.reserve(frames.size());
  for (const auto& [start, group] : frames) candles.push_back(candle_of(start, group));
  return candles;
}

std::vector<ChartCandle> completed_candles(const std::vector<ChartCandle>& candles, std::uint64_t timeframe_seconds,
                                           std::int64_t now_ms) {
  // The live candle builder runs with a time frame of 0: its frames are seconds.
  const std::uint64_t frame = timeframe_seconds == 0 ? 1 : timeframe_seconds;
  const std::int64_t cutoff = cache::frame_start(now_ms / 1000, frame);
  std::vector<ChartCandle> done;
  for (const auto& c : candles) {
    if (c.timestamp / 1000 < cutoff) done.push_back(c);
  }
  return done;
}

}  // namespace quorvel::cache
